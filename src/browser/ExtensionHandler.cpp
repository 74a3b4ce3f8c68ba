// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/ExtensionHandler.h"

#include "browser/LearnedSites.h"
#include "browser/SiteMatching.h"
#include "core/Base32.h"
#include "core/Base64.h"
#include "core/CardPalette.h"
#include "core/DeviceKeyStore.h"
#include "core/FileIO.h"
#include "core/PasswordPolicy.h"
#include "core/PrivateDirectory.h"
#include "core/SharedDefaults.h"
#include "core/Totp.h"
#include "core/Unicode.h"
#include "core/UnlockSession.h"
#include "core/VaultEnvelope.h"
#include "core/VaultError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <variant>

namespace tallowin {

namespace {

// With "damaged" and "unknown", these fixed replies make up the error codes this file sends; each
// pairs a code with a message for the user.
Json noVaultReply() {
    return errorReply("noVault", "Open Tallowin to set up your vault.");
}
Json lockedReply() {
    return errorReply("locked", "Open Tallowin and unlock it with your master password.");
}
Json cancelledReply() {
    return errorReply("cancelled", "Authentication was cancelled.");
}

Json damagedReply(std::string_view message) {
    return errorReply("damaged", message);
}

/// The local copy's envelope, or the reply for a vault that isn't there ("noVault") or that
/// is there but can't be read or decoded ("damaged": a truncated, damaged, oversized file, a
/// folder or a FIFO in its place).
std::variant<VaultEnvelope, Json> readLocalEnvelope(const std::filesystem::path& sharedDirectory) {
    // A non-zero error code from readFile means failure. Only a missing file means there is no
    // vault. Any other failure (too large for kMaxVaultFileBytes, not readable as a file) reports
    // the vault as damaged with the corrupted message.
    Bytes bytes;
    if (const std::error_code error =
            readFile(sharedDirectory / "vault.tlwvault", bytes, kMaxVaultFileBytes)) {
        if (error == std::errc::no_such_file_or_directory) {
            return noVaultReply();
        }
        return damagedReply(VaultError::message(VaultError::corrupted));
    }
    // A VaultError keeps the message for its own code; any other exception thrown while decoding
    // is reported as corruption.
    try {
        return decodeEnvelope(bytes);
    } catch (const VaultError& error) {
        return damagedReply(VaultError::message(error.code()));
    } catch (const std::exception&) {
        return damagedReply(VaultError::message(VaultError::corrupted));
    }
}

/// Sorts live accounts for the reply: display name (issuer, else label), then label,
/// each localized and case-insensitive; then the id text. Collation keys are computed once
/// per account.
void sortForDisplay(std::vector<Account>& accounts) {
    // Keys are computed once per account here rather than inside the comparator, which std::sort
    // calls O(n log n) times; index points back into accounts so the keys can be sorted without
    // moving the accounts themselves.
    struct Keyed {
        std::string name;
        std::string label;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const Account& account = accounts[i];
        keyed.push_back(
            {localizedCaseInsensitiveKey(account.issuer.empty() ? account.label : account.issuer),
             localizedCaseInsensitiveKey(account.label), i});
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        // compare is non-zero only when the keys differ, so equal display names fall through to
        // the label, then to the id.
        if (const int byName = a.name.compare(b.name)) {
            return byName < 0;
        }
        if (const int byLabel = a.label.compare(b.label)) {
            return byLabel < 0;
        }
        // Ids make the order total, so std::sort, which is not stable, still gives the same order
        // for accounts whose names and labels are equal.
        return accounts[a.index].id <
               accounts[b.index].id; // UUID byte order is the order of its text
    });
    std::vector<Account> sorted;
    sorted.reserve(accounts.size());
    // Each index occurs exactly once in keyed, so each account is moved out exactly once before
    // the vector is replaced.
    for (const Keyed& k : keyed) {
        sorted.push_back(std::move(accounts[k.index]));
    }
    accounts = std::move(sorted);
}

// A setting that was never stored counts as on.
bool showServiceIcons(const SharedDefaults& defaults) {
    return defaults.boolean(kShowServiceIconsKey).value_or(true);
}

/// The cached service icons: file names found in sharedDirectory/Icons (read once per
/// reply, so accounts without an icon cost no file-system call).
class IconCache {
public:
    // When icons are disabled, names_ stays empty, so dataURL returns before touching the disk.
    // The listing stops at the first iteration error or after kMaxIconFiles names.
    IconCache(const std::filesystem::path& sharedDirectory, bool enabled)
        : folder_(sharedDirectory / kIconsFolderName) {
        if (!enabled) {
            return;
        }
        std::error_code error = createPrivateDirectories(folder_);
        for (auto it = std::filesystem::directory_iterator(folder_, error);
             !error && it != std::filesystem::directory_iterator() && names_.size() < kMaxIconFiles;
             it.increment(error)) {
            names_.insert(it->path().filename().string());
        }
    }

    /// "data:image/png;base64,..." for the account's service, or empty text.
    [[nodiscard]] std::string dataURL(const Account& account) const {
        // An empty set means disabled, an empty folder or one that could not be listed; every
        // account then gets empty text.
        if (names_.empty()) {
            return {};
        }
        const auto domain = serviceDomain(account);
        if (!domain) {
            return {};
        }
        // Slashes become underscores so the result stays one file name inside folder_: a domain
        // text "a/b" looks for "a_b.png".
        std::string fileName = *domain + ".png";
        std::replace(fileName.begin(), fileName.end(), '/', '_');
        Bytes png;
        // The name must appear in the listing before any read happens. A read error, including a
        // file over kMaxIconBytes, gives empty text.
        if (!names_.contains(fileName) || readFile(folder_ / fileName, png, kMaxIconBytes)) {
            return {};
        }
        return "data:image/png;base64," + base64Encode(png);
    }

private:
    static constexpr std::size_t kMaxIconFiles = 100'000;
    std::filesystem::path folder_;
    std::set<std::string, std::less<>> names_;
};

/// Whole seconds since 1970, truncated toward zero; clamped so the step arithmetic
/// below cannot overflow on absurd clocks.
std::int64_t wholeUnixSeconds(Date now) {
    // trunc rounds toward zero, so -1.5 becomes -1. NaN and infinities give 0, and the result
    // stays within ±1e15 seconds.
    const double t = std::trunc(now.unixTime());
    constexpr double limit = 1e15;
    if (!std::isfinite(t)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(t, -limit, limit));
}

Json accountEntry(const Account& account, std::span<const std::uint8_t> secret, std::int64_t t,
                  const MatchHost& host, const LearnedSites& learned, const IconCache& icons) {
    // At least 1; the upper clamp only keeps start + i * period from overflowing.
    const std::int64_t period = std::clamp<std::int64_t>(account.period, 1, std::int64_t{1} << 40);
    // The start of the current time step: t = 100 with period 30 gives 90. Division truncates
    // toward zero, so t = -10 gives 0.
    const std::int64_t start = t / period * period;
    Json codes = Json::array();
    codes.get_ref<Json::array_t&>().reserve(kCodesPerAccount);
    TotpGenerator generator(secret, account.algorithm, account.digits);
    for (int i = 0; i < kCodesPerAccount; ++i) {
        // Code i belongs to the step starting at start + i * period; with start 90 and period 30,
        // the counters are 3, 4, …, 22. The max keeps a negative start from becoming a huge
        // unsigned counter.
        const std::int64_t stepStart = std::max<std::int64_t>(start + i * period, 0);
        codes.push_back(generator.code(static_cast<std::uint64_t>(stepStart / period)));
    }
    const auto colours = hexColours(account);
    Json entry = Json::object();
    entry["id"] = account.id.toString();
    // Without an issuer, the label takes the issuer slot and the label slot stays empty, so the
    // extension gets the label only once.
    entry["issuer"] = account.issuer.empty() ? account.label : account.issuer;
    entry["label"] = account.issuer.empty() ? std::string() : account.label;
    // Without a page host, every account scores 0.
    entry["score"] = host.host.empty() ? 0 : matchScore(account, host, learned);
    // The clamped period is sent, so start + i * period in the reply matches the counters used
    // above.
    entry["period"] = period;
    entry["start"] = start;
    entry["codes"] = std::move(codes);
    entry["colors"] = Json::array({colours[0], colours[1]});
    entry["icon"] = icons.dataURL(account);
    return entry;
}

} // namespace

Json errorReply(std::string_view code, std::string_view message) {
    return Json{{"ok", false}, {"error", code}, {"message", message}};
}

Json accountsReply(std::string_view host, const ExtensionEnvironment& environment) {
    auto local = readLocalEnvelope(environment.sharedDirectory);
    // readLocalEnvelope already built the reply for a missing or damaged vault; it is returned
    // unchanged.
    if (Json* reply = std::get_if<Json>(&local)) {
        return std::move(*reply);
    }
    // The pointer refers into local, which lives until this function returns.
    const VaultEnvelope* envelope = &std::get<VaultEnvelope>(local);
    const std::string h = normalizedHost(host);

    UnlockSession session(*environment.keychain, *environment.defaults, *environment.clock);
    std::optional<VaultKey> key = session.load();
    // The keyID check drops a session key that belongs to another vault, which would not open this
    // envelope.
    if (key && key->id != envelope->keyID) {
        key.reset(); // a session for another vault: ignore it
    }
    // The device key is tried only when one is stored and the master password was entered
    // recently; otherwise the vault counts as locked.
    if (!key) {
        DeviceKeyStore deviceKeys(*environment.keychain, *environment.biometrics);
        if (!deviceKeys.exists() || !passwordEntryIsRecent(lastPasswordEntry(*environment.defaults),
                                                           environment.clock->now())) {
            return lockedReply();
        }
        // The reason passed to the device-key load names the page host when the request gave one.
        const std::string reason = h.empty() ? "fill a 2FA code" : "fill a 2FA code on " + h;
        try {
            key = deviceKeys.load(reason);
        } catch (const std::exception&) {
            return cancelledReply();
        }
        // Stored with the session so that session.load above can return it on a later request.
        session.save(*key);
    }

    std::vector<Account> accounts;
    try {
        // If the key does not open the contents, the reply is "locked", not "damaged".
        accounts = openContents(*envelope, *key);
    } catch (const std::exception&) {
        return lockedReply();
    }

    const LearnedSites learned = loadLearnedSites(environment.sharedDirectory);
    const Date now = environment.clock->now();
    const std::int64_t t = wholeUnixSeconds(now);
    const IconCache icons(environment.sharedDirectory, showServiceIcons(*environment.defaults));

    // Deleted accounts are dropped before sorting, so they are never sent.
    std::erase_if(accounts, [](const Account& account) { return isDeleted(account); });
    sortForDisplay(accounts);
    const MatchHost matchHost(h);

    Json entries = Json::array();
    entries.get_ref<Json::array_t&>().reserve(accounts.size());
    // One buffer for every account's key bytes (secret pages cost a system call each), wiped
    // when dropped.
    SecretBytes secretBytes;
    for (const Account& account : accounts) {
        auto secret = base32Decode(account.secret);
        // An account whose secret is not valid base32 is left out of the reply, with no error.
        if (!secret) {
            continue;
        }
        secretBytes.resize(secret->size());
        std::copy(secret->begin(), secret->end(), secretBytes.data());
        // The decoded copy is wiped at once, so its key bytes remain only in secretBytes.
        OPENSSL_cleanse(secret->data(), secret->size());
        // The span views secretBytes, which the next account overwrites, so it is only valid
        // during this call.
        entries.push_back(accountEntry(account, secretBytes.span(), t, matchHost, learned, icons));
    }
    // The echoed host is the normalized one, so it is empty when the request had no usable host.
    return Json{{"ok", true}, {"host", h}, {"accounts", std::move(entries)}};
}

Json handleExtensionMessage(const Json& request, const ExtensionEnvironment& environment) {
    // The lambda gives a member only when the request is an object and the member is a string. A
    // non-object request makes every member null, which ends in the "unknown" reply.
    const auto member = [&](const char* name) -> const Json* {
        if (!request.is_object()) {
            return nullptr;
        }
        const auto it = request.find(name);
        return it != request.end() && it->is_string() ? &*it : nullptr;
    };
    const Json* type = member("type");
    const Json* host = member("host");
    // This is checked before the type, so an overlong host is refused for every request type and
    // is never echoed or stored.
    if (host && host->get_ref<const std::string&>().size() > kMaxRequestHostBytes) {
        return errorReply("unknown", "Unknown request.");
    }
    if (type && *type == "accounts") {
        return accountsReply(host ? host->get_ref<const std::string&>() : std::string_view(),
                             environment);
    }
    if (type && *type == "remember") {
        const Json* id = member("id");
        // The reply is ok even when host or id is missing or when rememberSite writes nothing.
        if (host && id) {
            rememberSite(environment.sharedDirectory, host->get_ref<const std::string&>(),
                         id->get_ref<const std::string&>());
        }
        return Json{{"ok", true}};
    }
    // A missing, non-string or unrecognized type lands here.
    return errorReply("unknown", "Unknown request.");
}

} // namespace tallowin
