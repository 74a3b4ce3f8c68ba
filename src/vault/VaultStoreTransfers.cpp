// SPDX-License-Identifier: GPL-3.0-or-later
// The store's import, export and history operations: files of setup links handed to the
// application, encrypted backups in and out, the plain setup-links export, and the
// version history with restore.
#include "core/AccountLimits.h"
#include "core/FileIO.h"
#include "core/OTPAuthLink.h"
#include "core/PercentEncoding.h"
#include "core/VaultError.h"
#include "vault/VaultStore.h"
#include "vault/VaultStoreJobs.h"

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/qtconcurrenttask.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <openssl/crypto.h>

namespace tallowin {

namespace {

// Backup work goes before history work in the worker pool's queue.
constexpr int kUserInitiatedPriority = 1;

// Largest setup-links file read; anything bigger counts as a file that couldn't be opened.
constexpr std::size_t kMaxLinksFileBytes = 16u << 20;

// Separator between the parts of an import notice; each part after the first is added only when
// its count is above zero.
constexpr std::string_view kNoticeSeparator = " \u00B7 ";
// Validation runs before this mark is stripped, and the mark is itself valid UTF-8, so a file that
// starts with it still passes and the parser then sees only the text after it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Overwrites the whole buffer, including what a move left behind in a short string.
void wipe(std::string& text) {
    // Growing to the capacity makes the cleanse reach bytes past the current size: a 5-character
    // password in a buffer of capacity 15 has all 15 bytes overwritten, and clear() then leaves it
    // empty.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Adds an 's' for every count except 1: 0 gives "0 accounts", 1 gives "1 account", 3 gives "3
// links".
std::string counted(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    if (count != 1) {
        text += 's';
    }
    return text;
}

// The text of one file handed to the application, or none when it can't be read as UTF-8.
std::optional<std::string> readLinksFile(const std::filesystem::path& file) {
    Bytes bytes;
    // A true result from readFile means the read failed, which includes a file over the size cap.
    // Any such file becomes nullopt, and the caller counts it as a file that couldn't be opened.
    if (readFile(file, bytes, kMaxLinksFileBytes)) {
        return std::nullopt;
    }
    std::string text = toString(bytes);
    if (!isValidUTF8(text)) {
        return std::nullopt;
    }
    if (text.starts_with(kByteOrderMark)) {
        text.erase(0, kByteOrderMark.size());
    }
    return text;
}

// Carries either the job's value or the exception it threw from the worker thread. take() rethrows
// that exception in the awaiting coroutine, so callers see the same error as an inline call would
// give. It moves the value out, so it is called once.
template <typename Value> struct Outcome {
    std::exception_ptr error;
    Value value{};

    Value take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(value);
    }
};

// The background jobs. They are started outside the coroutines so that no lambda or other
// temporary lives in a co_await expression (GCC 12 destroys some of those twice).
template <typename Value, typename Job> QFuture<Outcome<Value>> runInBackground(Job job) {
    // Every exception is caught inside the worker and stored in the Outcome, so none escapes into
    // the thread pool.
    return QtConcurrent::task([job = std::move(job)]() mutable {
               Outcome<Value> outcome;
               try {
                   outcome.value = job();
               } catch (...) {
                   outcome.error = std::current_exception();
               }
               return outcome;
           })
        .withPriority(kUserInitiatedPriority)
        .spawn();
}

QFuture<Outcome<std::vector<Account>>> openBackupInBackground(Bytes bytes, std::string password) {
    return runInBackground<std::vector<Account>>(
        [bytes = std::move(bytes), password = std::move(password)]() mutable {
            // The guard's destructor wipes the lambda's copy of the password whether unwrapping
            // succeeds or throws.
            struct Wipe {
                std::string& text;
                ~Wipe() { wipe(text); }
            } wipeAfterwards{password};
            const VaultEnvelope envelope = decodeEnvelope(bytes);
            const VaultKey key = unwrapVaultKey(envelope, password);
            return openContents(envelope, key);
        });
}

QFuture<Outcome<Bytes>> makeBackupInBackground(std::vector<Account> accounts, std::string password,
                                               std::string device, Date now, RandomSource& random,
                                               std::int64_t iterations) {
    return runInBackground<Bytes>([accounts = std::move(accounts), password = std::move(password),
                                   device = std::move(device), now, &random, iterations]() mutable {
        struct Wipe {
            std::string& text;
            ~Wipe() { wipe(text); }
        } wipeAfterwards{password};
        return makeBackup(accounts, password, device, now, random, iterations);
    });
}

// Only the fields a new account is built from are copied. Id, timestamps and deletion state are
// dropped, so each import goes through addDrafts like a new entry.
AccountDraft draftOf(const Account& account) {
    return {account.issuer,    account.label,  account.secret,
            account.algorithm, account.digits, account.period};
}

} // namespace

void VaultStore::addPendingImports(std::vector<std::filesystem::path> files) {
    pendingImports_.insert(pendingImports_.end(), std::make_move_iterator(files.begin()),
                           std::make_move_iterator(files.end()));
    // When the store isn't unlocked, the files stay queued until importPendingFiles is called
    // again.
    importPendingFiles();
}

void VaultStore::importPendingFiles() {
    if (phase_.kind != Phase::unlocked || pendingImports_.empty()) {
        return;
    }
    const std::vector<std::filesystem::path> files = std::move(pendingImports_);
    // A moved-from vector has no guaranteed contents; clearing it makes the queue certainly empty
    // for files added later.
    pendingImports_.clear();

    std::vector<AccountDraft> drafts;
    std::size_t failedLinks = 0;
    std::size_t failedFiles = 0;
    for (const std::filesystem::path& file : files) {
        const std::optional<std::string> text = readLinksFile(file);
        if (!text) {
            ++failedFiles;
            continue;
        }
        ParsedOTPAuthLinks parsed = parseOTPAuthLinks(*text);
        drafts.insert(drafts.end(), std::make_move_iterator(parsed.drafts.begin()),
                      std::make_move_iterator(parsed.drafts.end()));
        failedLinks += parsed.failures;
    }

    AddResult result;
    try {
        result = addDrafts(drafts);
    } catch (const AccountLimitError& error) {
        // The queued files were already taken from pendingImports_, so a limit error drops them
        // along with the drafts.
        setNotice(error.what()); // nothing was added
        return;
    }

    // Example: 3 added, 1 already present and 2 bad links give "Imported 3 accounts · 1 already
    // added · 2 links couldn't be read".
    std::string notice = "Imported " + counted(static_cast<std::size_t>(result.added), "account");
    if (result.alreadyPresent > 0) {
        notice += kNoticeSeparator;
        notice += std::to_string(result.alreadyPresent) + " already added";
    }
    if (failedLinks > 0) {
        notice += kNoticeSeparator;
        notice += counted(failedLinks, "link") + " couldn't be read";
    }
    if (failedFiles > 0) {
        notice += kNoticeSeparator;
        notice += counted(failedFiles, "file") + " couldn't be opened";
    }
    setNotice(std::move(notice));
}

AddResult VaultStore::importAccounts(const std::vector<Account>& accounts) {
    std::vector<AccountDraft> drafts;
    drafts.reserve(accounts.size());
    for (const Account& account : accounts) {
        // Deleted accounts are skipped; the rest are re-created as drafts and carry none of their
        // old ids.
        if (!isDeleted(account)) {
            drafts.push_back(draftOf(account));
        }
    }
    return addDrafts(drafts);
}

QCoro::Task<std::vector<Account>> VaultStore::openBackup(Bytes bytes, std::string password) {
    const QFuture<Outcome<std::vector<Account>>> job =
        openBackupInBackground(std::move(bytes), std::move(password));
    // The password was moved into the job; wiping what stays here clears anything a short-string
    // move left in this frame.
    wipe(password);
    Outcome<std::vector<Account>> outcome = co_await job;
    co_return outcome.take();
}

QCoro::Task<Bytes> VaultStore::exportBackup(std::string password) {
    const QFuture<Outcome<Bytes>> job = makeBackupInBackground(
        accounts_, std::move(password), env_.computerName, now(), *env_.random, env_.kdfIterations);
    track(QFuture<void>(job)); // it uses the random source, which must outlive it
    wipe(password);
    Outcome<Bytes> outcome = co_await job;
    co_return outcome.take();
}

std::string VaultStore::setupLinksText() const {
    return tallowin::setupLinksText(accounts_);
}

QCoro::Task<std::vector<Snapshot>> VaultStore::listSnapshots() {
    co_return co_await storage_->listSnapshots();
}

// Needs the session key. A version sealed with another key throws SnapshotNeedsPassword, so the
// caller can ask for a password and use the overload below.
QCoro::Task<std::vector<Account>> VaultStore::snapshotAccounts(Snapshot snapshot) {
    if (!key_) {
        throw VaultError(VaultError::keyUnavailable);
    }
    // The key may be dropped by a lock while the file is read; the version opens with the
    // key that was there when it was asked for.
    const VaultKey key = *key_;
    const Bytes bytes = co_await storage_->readSnapshot(std::move(snapshot.url));
    const VaultEnvelope envelope = decodeEnvelope(bytes);
    if (envelope.keyID != key.id) {
        throw SnapshotNeedsPassword();
    }
    co_return openContents(envelope, key);
}

QCoro::Task<std::vector<Account>> VaultStore::snapshotAccounts(Snapshot snapshot,
                                                               std::string password) {
    // Every exit of this overload wipes the password, including a failed read or decode of the
    // version.
    if (!key_) {
        wipe(password);
        throw VaultError(VaultError::keyUnavailable);
    }
    std::optional<VaultEnvelope> read;
    try {
        QCoro::Task<Bytes> reading = storage_->readSnapshot(std::move(snapshot.url));
        const Bytes bytes = co_await reading;
        read = decodeEnvelope(bytes);
    } catch (...) {
        wipe(password);
        throw;
    }
    const VaultEnvelope envelope = std::move(*read);
    // The key is unwrapped from the version's own envelope with the given password, so a version
    // of another vault can be opened while this one is unlocked.
    const QFuture<JobOutcome<VaultKey>> unwrapping =
        unwrapKeyInBackground(envelope, std::move(password));
    wipe(password);
    JobOutcome<VaultKey> outcome = co_await unwrapping;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return openContents(envelope, *outcome.value);
}

// Each account that isn't deleted is stamped with the current time and this device. An account
// missing from the list is appended, and one that differs from the current account replaces it.
// The return value counts only these.
int VaultStore::restoreVersion(const std::vector<Account>& versionAccounts) {
    if (!key_) {
        return 0; // nothing to restore into while locked
    }
    const Date stamp = now();
    const std::string device = deviceID();
    int count = 0;
    for (const Account& version : versionAccounts) {
        if (isDeleted(version)) {
            continue;
        }
        Account copy = version;
        copy.updatedAt = stamp;
        copy.updatedBy = device;
        const auto existing = std::find_if(all_.begin(), all_.end(),
                                           [&](const Account& a) { return a.id == version.id; });
        if (existing == all_.end()) {
            all_.push_back(std::move(copy));
            ++count;
            continue;
        }
        // Copying the version's stamps onto the current account makes the comparison ignore
        // updatedAt and updatedBy. Example: a version of 3 accounts, one deleted, one equal apart
        // from stamps and one edited, restores 1.
        Account unchanged = *existing;
        unchanged.updatedAt = version.updatedAt;
        unchanged.updatedBy = version.updatedBy;
        if (unchanged == version) {
            continue;
        }
        *existing = std::move(copy);
        ++count;
    }
    // Publishes and starts a sync even when nothing was restored.
    publish();
    startSync();
    return count;
}

std::string VaultStore::defaultBackupName(Date now) {
    using namespace std::chrono;
    // Dates far outside the calendar's range (or not a number) are held to its ends.
    constexpr double kLimit = 1e13; // about 317,000 years either side of 1970
    double unix = std::floor(now.unixTime());
    // Written as a negated comparison so that NaN also takes this branch; a time that is not a
    // number is named after the earliest date.
    if (!(unix > -kLimit)) {
        unix = -kLimit;
    } else if (unix > kLimit) {
        unix = kLimit;
    }
    // floor<days> rounds toward the earlier day, so a time one second before 1970 gives 1969-12-31
    // rather than 1970-01-01.
    const auto day = floor<days>(sys_seconds(seconds(static_cast<std::int64_t>(unix))));
    const year_month_day date(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    // Example: a unixTime of 0 gives "Tallowin Backup 1970-01-01".
    return std::string("Tallowin Backup ") + text;
}

} // namespace tallowin
