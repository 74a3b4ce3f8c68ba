// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandContext.h"

#include "cli/CommandSupport.h"
#include "cli/ResultTexts.h"
#include "cli/TerminalText.h"
#include "cli/VaultFileCheck.h"
#include "core/SharedDefaults.h"
#include "core/VaultError.h"
#include "platform/SyncFolderCloudDrive.h"

#include <ostream>
#include <sys/stat.h>

namespace tallowin {

// The streams are held by reference, so they must outlive the context; the arguments and prompt
// are moved or copied in.
CommandContext::CommandContext(ParsedArguments arguments, PasswordPrompt prompt, std::ostream& out,
                               std::ostream& err)
    : arguments_(std::move(arguments)), prompt_(prompt), out_(out), err_(err) {}

// Overwrites the kept master password before its memory is released, using wipeText's cleanse of
// the whole capacity.
CommandContext::~CommandContext() {
    if (typedPassword_) {
        wipeText(*typedPassword_);
    }
}

// Made once, on first call; every later call returns the same object.
VaultStoreEnvironment& CommandContext::environment() {
    if (!environment_) {
        environment_.emplace(makeDefaultVaultStoreEnvironment());
    }
    return environment_->environment;
}

// store() copies the environment by value at this point, so later edits to environment() don't
// reach the store's own copy.
VaultStore& CommandContext::store() {
    if (!store_) {
        // open() waits for the sync folder before it starts the store, so the store's own
        // start-up wait would only add another one: it goes on with what open() found.
        VaultStoreEnvironment storeEnvironment = environment();
        // Only the store's copy is zeroed; open() still reads the full wait from environment() and
        // spends it itself.
        storeEnvironment.startupContainerWait = std::chrono::milliseconds::zero();
        store_ = std::make_unique<VaultStore>(std::move(storeEnvironment));
        // Counts every published account list; requireAccountsRead() treats a count of zero as "no
        // list was read". The store is the connection's context object, so the connection ends
        // with the store.
        QObject::connect(store_.get(), &VaultStore::accountsChanged, store_.get(),
                         [this] { ++publishedLists_; });
    }
    return *store_;
}

SharedDefaults& CommandContext::defaults() {
    return *environment().defaults;
}

// Uses the environment's clock only after the environment exists and has one; otherwise the system
// clock.
Date CommandContext::now() const {
    const Clock* clock = environment_ ? environment_->environment.clock : nullptr;
    return clock ? clock->now() : systemClock().now();
}

// opened_ is set before the first await, so a second call returns at once, even while the first is
// still waiting.
QCoro::Task<> CommandContext::open() {
    if (opened_) {
        co_return;
    }
    opened_ = true;
    VaultStore& vault = store();
    // The application shows its window while the sync folder is looked for; a command has
    // nothing to show, so it waits first and then starts with the folder known.
    const std::chrono::milliseconds wait = environment().startupContainerWait;
    // The wait and then the start happen in this order, so the store starts with the sync folder
    // already found or given up on.
    co_await vault.storage().waitForContainer(wait);
    co_await vault.start();
}

void CommandContext::requireReadableVaultFile() {
    const std::filesystem::path file = store().storage().localVaultURL();
    if (const std::optional<std::string> problem = vaultFileProblem(file)) {
        throw CommandError(unreadableVaultText(file, *problem));
    }
}

// Dereferences store_ directly, so it needs store() to have run; both callers unlock first. An
// unlocked vault whose last pass failed before any list was published would show no accounts, so
// this turns it into an error.
void CommandContext::requireAccountsRead() const {
    const SyncStatus& status = store_->syncStatus();
    if (store_->phase().kind == Phase::unlocked && status.kind == SyncStatus::failed &&
        publishedLists_ == 0) {
        throw CommandError(status.message);
    }
}

// A locked vault takes the full password unlock. An unlocked one is used as is at a terminal. With
// standard input, a line is still read and checked, so a script's lines are consumed in the same
// order with or without a session.
QCoro::Task<> CommandContext::requireUnlocked() {
    co_await open();
    if (store().phase().kind != Phase::unlocked) {
        co_await unlockWithPassword();
        co_return;
    }
    if (prompt_.readsStandardInput()) {
        // The session opened the vault; the line a script gives is still the master password.
        std::string password = prompt_.ask("Master password: ");
        // checkPassword takes its argument by move, so a copy goes in and `password` stays
        // available to keep.
        std::string attempt = password;
        const bool correct = co_await store().checkPassword(std::move(attempt));
        if (!correct) {
            wipeText(password);
            throw CommandError(std::string(VaultError::message(VaultError::wrongPassword)));
        }
        // An earlier kept password is wiped before it is replaced.
        if (typedPassword_) {
            wipeText(*typedPassword_);
        }
        typedPassword_ = std::move(password);
    }
    requireAccountsRead();
}

QCoro::Task<> CommandContext::unlockWithPassword() {
    co_await open();
    VaultStore& vault = store();
    // Every case either throws or lets the prompt follow, so nothing is asked for when there is no
    // vault to unlock.
    switch (vault.phase().kind) {
    case Phase::unlocked:
    case Phase::locked:
        requireReadableVaultFile();
        break;
    case Phase::setup:
        // In setup, only a vault found in the sync folder alone can be joined by unlocking it
        // here.
        if (!vault.phase().existingInICloud) {
            throw CommandError("There is no vault on this device yet. Create one with " +
                               adviceCommand("init") + ".");
        }
        prompt_.note("Your vault is already in the sync folder. Enter its master password to "
                     "use it on this device.");
        break;
    // Still loading or still waiting after open()'s wait: there is no local file to unlock.
    case Phase::loading:
    case Phase::waitingForICloud:
        throw CommandError("The sync folder isn't answering, and there is no vault on this "
                           "device yet.");
    }
    std::string password = prompt_.ask("Master password: ");
    std::string attempt = password;
    // Clears an older message so that the error thrown below is the one from this attempt.
    vault.setErrorMessage(std::nullopt);
    const bool unlocked = co_await vault.unlock(std::move(attempt));
    // Sticky: once any attempt leaves a key in the store, close() treats the session as written by
    // this run.
    wroteSession_ = wroteSession_ || vault.hasKey();
    if (!unlocked) {
        wipeText(password);
        // Falls back to the wrong-password text when the store gave no message.
        throw CommandError(vault.errorMessage().value_or(
            std::string(VaultError::message(VaultError::wrongPassword))));
    }
    if (typedPassword_) {
        wipeText(*typedPassword_);
    }
    typedPassword_ = std::move(password);
    requireAccountsRead();
}

namespace {

// The file's identity: an atomic write puts a new file (a new inode) in its place.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::filesystem::path& path) {
    // Device and inode together identify the file; a failed stat gives no identity.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace

// A failed pass is split by the local file's identity. If it is unchanged or the file is gone, the
// local write never happened. If the identity is new, the atomic local write landed and only the
// sync folder failed.
QCoro::Task<> CommandContext::saveChanges() {
    VaultStore& vault = store();
    const std::filesystem::path local = vault.storage().localVaultURL();
    const auto before = fileIdentity(local);
    co_await vault.sync(false);
    const SyncStatus& status = vault.syncStatus();
    if (status.kind != SyncStatus::failed) {
        co_return;
    }
    const auto after = fileIdentity(local);
    // No file after the pass, or the same one as before, counts as nothing saved.
    if (!after || after == before) {
        throw CommandError("Nothing was saved to " + terminalSafe(local.native()) + ": " +
                           status.message);
    }
    // The change is on disk here: it counts as made, and the command still fails.
    const std::optional<std::filesystem::path> cloud = vault.storage().cloudVaultURL();
    // Recorded instead of thrown, so the command still prints its result; the runner then reports
    // this with exit status 1.
    lateFailure_ = "Saved on this device only; " +
                   (cloud ? terminalSafe(cloud->native()) : std::string("the sync folder")) +
                   " wasn't written: " + status.message;
}

std::string CommandContext::syncLine() {
    VaultStore& vault = store();
    // A local-only status that isn't a wait for the cloud is explained by the setting: an unset or
    // empty folder means sync is off, and a set one means that folder is missing.
    if (vault.syncStatus().kind == SyncStatus::localOnly && !vault.isWaitingForCloud()) {
        const std::optional<std::string> folder = defaults().string(kSyncFolderSettingKey);
        if (!folder || folder->empty()) {
            return "Sync folder off: the vault is on this device only";
        }
        return "Sync folder " + terminalSafe(*folder) + " isn't available";
    }
    return syncStatusLine(vault.syncStatus(), vault.lastSynced(), vault.isWaitingForCloud(), now());
}

QCoro::Task<> CommandContext::close() {
    // Without a store, there is no pass to finish and no session to drop.
    if (!store_) {
        co_return;
    }
    VaultStore& vault = *store_;
    // The callbacks are cleared first, so the sync folder can't start new passes while the running
    // ones are drained.
    vault.storage().onRemoteChange = nullptr;
    vault.storage().onConnected = nullptr;
    // Awaits another sync(false) for as long as the store reports a pass in progress.
    while (vault.isSyncing()) {
        co_await vault.sync(false);
    }
    // What the store tells the user (a repaired settings file, conflict copies kept aside)
    // and the command did not show itself.
    if (vault.notice()) {
        err_ << *vault.notice() << "\n";
    }
    // Only a session written by this run and not claimed by keepSession() is removed; a session
    // that already existed stays.
    if (wroteSession_ && !keepSession_) {
        vault.lock(true);
    }
}

} // namespace tallowin
