// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "browser/ExtensionHandler.h"
#include "browser/LearnedSites.h"
#include "browser/SafariWebExtensionHandler.h"
#include "core/Base32.h"
#include "core/CardPalette.h"
#include "core/DeviceKeyStore.h"
#include "core/FileIO.h"
#include "core/SharedDefaults.h"
#include "core/Totp.h"
#include "core/UnlockSession.h"
#include "core/VaultEnvelope.h"
#include "platform/InMemoryKeychain.h"
#include "platform/ScriptedBiometrics.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallowin {
namespace {

// 2026-03-05T14:15:03Z
const Date kNow = Date::fromUnix(1772720103);

// Every test account uses SHA-1 with 6 digits, is made by "DEVICE" at kNow, and has 30 s as its
// default period.
Account account(std::string issuer, std::string label, std::string secret,
                std::int64_t period = 30) {
    AccountDraft draft{
        std::move(issuer), std::move(label), std::move(secret), OTPAlgorithm::sha1, 6, period};
    return makeAccount(draft, "DEVICE", kNow);
}

class ExtensionHandlerTest : public testing::Test {
protected:
    // temp_ is declared before dir_, so it exists when dir_ is initialised from its path.
    testsupport::TempDirectory temp_;
    std::filesystem::path dir_ = temp_.path();

    // setDate returns false on success; setting the last password entry an hour back keeps the
    // 14-day rule in KeyRules from locking the other tests.
    void SetUp() override {
        defaults_ = std::make_unique<SharedDefaults>(dir_ / "settings.json");
        ASSERT_FALSE(defaults_->setDate("lastPasswordEntry", kNow.adding(-3600)));
        // The environment holds pointers to fixture members, so it is valid only while the fixture
        // lives.
        environment_ = {dir_, defaults_.get(), &keychain_, &biometrics_, &clock_};
    }

    // Writes the vault the handler reads at dir_/vault.tlwvault, with the payload sealed by the
    // given key.
    void writeVault(const std::vector<Account>& accounts, const VaultKey& key) {
        VaultEnvelope envelope =
            makeEnvelopeHeader(kVaultFormat, "password", key, "host", kNow, systemRandom(), 1);
        envelope.payload = sealContents(accounts, key);
        ASSERT_FALSE(writeFileAtomically(dir_ / "vault.tlwvault", encodeEnvelope(envelope)));
    }

    void startSession(const VaultKey& key) {
        UnlockSession(keychain_, *defaults_, clock_).save(key);
    }
    // Reports whether the keychain holds an item matching the unlock session's query.
    [[nodiscard]] bool sessionExists() {
        std::string label;
        return keychain_.copyAttributes(UnlockSession(keychain_, *defaults_, clock_).query(),
                                        nullptr, label) == KeychainStatus::success;
    }

    Json request(Json message) { return handleExtensionMessage(message, environment_); }

    std::unique_ptr<SharedDefaults> defaults_;
    InMemoryKeychain keychain_;
    ScriptedBiometrics biometrics_;
    FixedClock clock_{kNow};
    ExtensionEnvironment environment_;
    VaultKey key_ = newVaultKey();
};

TEST_F(ExtensionHandlerTest, UnknownRequests) {
    const Json unknown = errorReply("unknown", "Unknown request.");
    EXPECT_EQ(unknown,
              (Json{{"ok", false}, {"error", "unknown"}, {"message", "Unknown request."}}));
    for (const Json& message :
         {Json::object(), Json{{"type", 7}}, Json{{"type", "Accounts"}}, Json::array()}) {
        EXPECT_EQ(request(message), unknown) << message;
    }
}

TEST_F(ExtensionHandlerTest, AHostLongerThanARealOneIsRefusedNeitherEchoedNorStored) {
    const Account github = account("GitHub", "me", "JBSWY3DPEHPK3PXP");
    writeVault({github}, key_);
    startSession(key_);
    const Json unknown = errorReply("unknown", "Unknown request.");
    // 2044 letters plus ".com" give 2048 characters, the longest host accepted.
    const std::string longest = std::string(2048 - 4, 'a') + ".com";
    EXPECT_EQ(request({{"type", "accounts"}, {"host", longest}})["ok"], true);
    // One character over that length, or a very long URL, is refused both for "accounts" and for
    // "remember".
    for (const std::string& host :
         {longest + "x", "https://" + std::string(900'000, 'a') + ".com/login"}) {
        EXPECT_EQ(request({{"type", "accounts"}, {"host", host}}), unknown);
        EXPECT_EQ(request({{"type", "remember"}, {"host", host}, {"id", github.id.toString()}}),
                  unknown);
    }
    // The refused "remember" calls left no learned-sites file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "learned-sites.json"));
}

TEST_F(ExtensionHandlerTest, RememberAlwaysRepliesOkAndWritesOnlyWithHostAndId) {
    const Account github = account("GitHub", "me", "JBSWY3DPEHPK3PXP");
    // A "remember" without an id still replies ok but writes nothing.
    EXPECT_EQ(request({{"type", "remember"}, {"host", "github.com"}}), (Json{{"ok", true}}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "learned-sites.json"));
    EXPECT_EQ(request({{"type", "remember"},
                       {"host", "https://www.GitHub.com/login"},
                       {"id", github.id.toString()}}),
              (Json{{"ok", true}}));
    EXPECT_EQ(loadLearnedSites(dir_), (LearnedSites{{"github.com", {github.id.toString()}}}));
}

// The deleted account and the one whose secret is not Base32 are left out, so five accounts give
// three entries.
TEST_F(ExtensionHandlerTest, AccountsReplyCarriesNineMembersPerLiveAccountInDisplayOrder) {
    Account zulu = account("zulu", "z@example.org", "JBSWY3DPEHPK3PXP");
    Account alpha = account("", "Alpha label", "GEZDGNBVGY3TQOJQ", 0);
    Account deleted = account("Deleted", "", "JBSWY3DPEHPK3PXP");
    deleted.deletedAt = kNow;
    Account broken = account("Broken", "", "not base32!");
    Account github = account("GitHub", "me", "MFRGGZDFMZTWQ2LK");
    writeVault({zulu, alpha, deleted, broken, github}, key_);
    startSession(key_);

    const Json reply =
        request({{"type", "accounts"}, {"host", "https://www.github.com/sessions/two-factor"}});
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["host"], "github.com");
    const Json& entries = reply["accounts"];
    ASSERT_EQ(entries.size(), 3u);
    // Entries are ordered by the issuer as displayed, and for an account with no issuer that is
    // its label.
    EXPECT_EQ(entries[0]["issuer"], "Alpha label"); // label moved up when there is no issuer
    EXPECT_EQ(entries[0]["label"], "");
    EXPECT_EQ(entries[1]["issuer"], "GitHub");
    EXPECT_EQ(entries[2]["issuer"], "zulu");

    const Json& gh = entries[1];
    EXPECT_EQ(gh.size(), 9u);
    EXPECT_EQ(gh["id"], github.id.toString());
    EXPECT_EQ(gh["label"], "me");
    EXPECT_EQ(gh["score"], 85); // catalogue entry for the issuer
    EXPECT_EQ(entries[2]["score"], 0);
    const std::int64_t t = 1772720103;
    EXPECT_EQ(gh["period"], 30);
    // start is the current time rounded down to the period, i.e. the start of the current step.
    EXPECT_EQ(gh["start"], t / 30 * 30);
    const auto secret = *base32Decode(github.secret);
    // Twenty codes, for the counters t/30 through t/30 + 19.
    ASSERT_EQ(gh["codes"].size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(gh["codes"][i],
                  totpCode(secret, static_cast<std::uint64_t>(t / 30 + i), OTPAlgorithm::sha1, 6));
    }
    const auto colours = hexColours(github);
    // The first two of the account's palette colours.
    EXPECT_EQ(gh["colors"], Json::array({colours[0], colours[1]}));
    EXPECT_EQ(gh["icon"], "");

    // A stored period of 0 is sent as 1: counters t, t+1, ... t+19.
    const Json& a = entries[0];
    // With period 1, start equals t and code i uses counter t + i.
    EXPECT_EQ(a["period"], 1);
    EXPECT_EQ(a["start"], t);
    EXPECT_EQ(a["codes"][19], totpCode(*base32Decode(alpha.secret),
                                       static_cast<std::uint64_t>(t + 19), OTPAlgorithm::sha1, 6));
}

TEST_F(ExtensionHandlerTest, WithoutHostEveryScoreIsZeroAndTheHostEmpty) {
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);
    startSession(key_);
    // A non-string host counts as no host.
    const Json reply = request({{"type", "accounts"}, {"host", 42}});
    EXPECT_EQ(reply["host"], "");
    EXPECT_EQ(reply["accounts"][0]["score"], 0);
}

TEST_F(ExtensionHandlerTest, IconsComeFromTheCacheUnlessTurnedOff) {
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);
    startSession(key_);
    // A request with no cached icon still creates the Icons folder.
    EXPECT_EQ(request({{"type", "accounts"}})["accounts"][0]["icon"], "");
    // The handler made the folder, private like the vault beside it.
    EXPECT_EQ(std::filesystem::status(dir_ / "Icons").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The cache file is written world-readable on purpose; the folder mode checked above is what
    // protects it.
    ASSERT_FALSE(writeFileAtomically(dir_ / "Icons" / "github.com.png", toBytes("PNG"), 0644));
    // The cached file's bytes are sent base64-encoded inside a PNG data URL.
    EXPECT_EQ(request({{"type", "accounts"}})["accounts"][0]["icon"], "data:image/png;base64,UE5H");
    ASSERT_FALSE(defaults_->setBoolean("showServiceIcons", false));
    // Turning off showServiceIcons hides a cached icon.
    EXPECT_EQ(request({{"type", "accounts"}})["accounts"][0]["icon"], "");
}

TEST_F(ExtensionHandlerTest, OnlyAMissingVaultIsNoVaultAndAnUnreadableOneIsDamaged) {
    startSession(key_);
    // With no vault file, the reply is noVault even though a session exists.
    EXPECT_EQ(request({{"type", "accounts"}}),
              errorReply("noVault", "Open Tallowin to set up your vault."));

    const std::filesystem::path vault = dir_ / "vault.tlwvault";
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);
    Bytes whole;
    // Keeps the valid file so each case below can damage a copy of it.
    ASSERT_FALSE(readFile(vault, whole, kMaxVaultFileBytes));
    const Json damaged = errorReply("damaged", "The vault file is damaged or was modified.");
    struct Case {
        const char* name;
        std::function<void()> make;
        Json reply;
    };
    const Case cases[] = {
        {"truncated",
         [&] {
             // Keeps only the first half of the valid bytes.
             ASSERT_FALSE(writeFileAtomically(vault, std::span(whole).first(whole.size() / 2),
                                              kPrivateFileMode));
         },
         damaged},
        {"garbage", [&] { ASSERT_FALSE(writeFileAtomically(vault, toBytes("{\"version\":"))); },
         damaged},
        {"newer format",
         [&] {
             std::string text = toString(whole);
             // "\"version\":1" is 11 characters, replaced by the same field with a higher version.
             text.replace(text.find("\"version\":1"), 11, "\"version\":7");
             ASSERT_FALSE(writeFileAtomically(vault, toBytes(text)));
         },
         errorReply("damaged", "This file was made by a newer version of Tallowin.")},
        {"folder", [&] { std::filesystem::create_directory(vault); }, damaged},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(vault.c_str(), 0600), 0); }, damaged},
        {"sparse and oversized",
         [&] {
             ASSERT_FALSE(writeFileAtomically(vault, {}));
             // The file is grown with holes only, so it is one byte over the size limit without
             // real data.
             std::filesystem::resize_file(vault, kMaxVaultFileBytes + 1); // holes only
         },
         damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the folder left by the "folder" case.
        std::filesystem::remove_all(vault);
        c.make();
        EXPECT_EQ(request({{"type", "accounts"}}), c.reply);
    }
}

TEST_F(ExtensionHandlerTest, KeyRules) {
    const Json locked =
        errorReply("locked", "Open Tallowin and unlock it with your master password.");
    const Json cancelled = errorReply("cancelled", "Authentication was cancelled.");
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);

    // A session for another vault and no device key: locked.
    startSession(newVaultKey());
    EXPECT_EQ(request({{"type", "accounts"}}), locked);

    // A device key: the biometric check names the host; success writes a fresh session.
    DeviceKeyStore(keychain_, biometrics_).save(key_);
    // With the session removed, only the device key can unlock.
    keychain_.remove(UnlockSession(keychain_, *defaults_, clock_).query());
    EXPECT_EQ(request({{"type", "accounts"}, {"host", "www.github.com"}})["ok"], true);
    EXPECT_EQ(biometrics_.lastReason(), "fill a 2FA code on github.com");
    EXPECT_TRUE(sessionExists());

    // A cancelled check: "cancelled", and no session is written.
    keychain_.remove(UnlockSession(keychain_, *defaults_, clock_).query());
    biometrics_.queueResult(BiometricResult::cancelled);
    EXPECT_EQ(request({{"type", "accounts"}}), cancelled);
    EXPECT_EQ(biometrics_.lastReason(), "fill a 2FA code");
    // A cancelled biometric check leaves no session behind.
    EXPECT_FALSE(sessionExists());

    // Password not typed for more than 14 days: locked without a prompt.
    ASSERT_FALSE(defaults_->setDate("lastPasswordEntry", kNow.adding(-1'209'601)));
    const int prompts = biometrics_.evaluations();
    EXPECT_EQ(request({{"type", "accounts"}}), locked);
    // The evaluation count is unchanged, so the stale password date locked before any prompt.
    EXPECT_EQ(biometrics_.evaluations(), prompts);
}

TEST_F(ExtensionHandlerTest, PayloadThatDoesNotOpenWithTheSessionKeyIsLocked) {
    VaultKey impostor = newVaultKey();
    // Matching ids select the session key, but the sealed payload still fails to open with it.
    impostor.id = key_.id; // same id, other bytes: the payload fails to open
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);
    startSession(impostor);
    EXPECT_EQ(request({{"type", "accounts"}})["error"], "locked");
}

TEST_F(ExtensionHandlerTest, SafariHandlerGivesTheSameRepliesAndCompletesOnce) {
    writeVault({account("GitHub", "me", "JBSWY3DPEHPK3PXP")}, key_);
    startSession(key_);
    const SafariWebExtensionHandler handler(environment_);
    const Json message = {{"type", "accounts"}, {"host", "github.com"}};

    // Checks that each request completes exactly once with one returned item, and that its
    // userInfo holds only the "message" reply.
    const auto replyFor = [&](std::vector<NSExtensionInputItem> items) {
        NSExtensionContext context(std::move(items));
        handler.beginRequest(context);
        EXPECT_EQ(context.completions(), 1);
        EXPECT_EQ(context.returnedItems().size(), 1u);
        const auto& userInfo = context.returnedItems().at(0).userInfo;
        EXPECT_TRUE(userInfo && userInfo->size() == 1u);
        return userInfo->at("message");
    };
    // Only the first input item is read; a trailing non-extension item is ignored.
    EXPECT_EQ(replyFor({NSExtensionItem{Json{{"message", message}}}, OtherInputItem{}}),
              request(message));

    const Json unknown = errorReply("unknown", "Unknown request.");
    // No items, a first item of the wrong kind, missing userInfo, the wrong key or a non-object
    // message each give the unknown reply.
    EXPECT_EQ(replyFor({}), unknown);
    EXPECT_EQ(replyFor({OtherInputItem{}, NSExtensionItem{Json{{"message", message}}}}), unknown);
    EXPECT_EQ(replyFor({NSExtensionItem{}}), unknown);
    EXPECT_EQ(replyFor({NSExtensionItem{Json{{"other", message}}}}), unknown);
    EXPECT_EQ(replyFor({NSExtensionItem{Json{{"message", Json::array({message})}}}}), unknown);
}

} // namespace
} // namespace tallowin
