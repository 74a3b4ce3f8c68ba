// SPDX-License-Identifier: GPL-3.0-or-later
// init, unlock, lock and passwd: the vault's master password and the unlock session.
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "core/UnlockSession.h"

#include <ostream>

namespace tallowin {

namespace {

// init throws this when the setup phase reports that a vault is already present in the cloud
// container. A second vault is never created over it.
constexpr std::string_view kExistsInCloud =
    "A Tallowin vault already exists in your iCloud Drive. Enter its master password to use it.";

// open decides the phase first. Only setup without an existing vault, and waitingForICloud, go on
// to create a vault; locked, unlocked and loading all refuse.
QCoro::Task<int> runInit(CommandContext& context) {
    co_await context.open();
    VaultStore& store = context.store();
    switch (store.phase().kind) {
    case Phase::setup:
        if (store.phase().existingInICloud) {
            throw CommandError(std::string(kExistsInCloud));
        }
        break;
    case Phase::waitingForICloud:
        // As "Use this device only for now": the vault starts here and moves into the
        // sync folder when that answers.
        store.continueOnThisDevice();
        break;
    case Phase::locked:
    case Phase::unlocked:
    case Phase::loading:
        throw CommandError("A Tallowin vault already exists on this device.");
    }

    context.prompt().note("This password can't be recovered or reset. Store it somewhere safe, "
                          "such as a password manager.");
    std::string password =
        context.prompt().askNew("Master password: ", "Confirm master password: ");
    // The store's message is cleared before createVault, so any message read afterwards comes from
    // this attempt and not from an earlier one.
    store.setErrorMessage(std::nullopt);
    co_await store.createVault(std::move(password));
    // createVault reports failure through the phase, not by throwing. Any phase other than
    // unlocked afterwards means no vault was made, and the stored message (or a generic one)
    // becomes the error.
    if (store.phase().kind != Phase::unlocked) {
        throw CommandError(store.errorMessage().value_or("The vault couldn't be created."));
    }
    // Only a vault that was written keeps its session: after a failed first write the
    // session would unlock nothing.
    co_await context.saveChanges();
    // keepSession is reached only after saveChanges has returned, so a save that throws leaves no
    // kept session.
    context.keepSession();
    context.out() << "Created the vault in " << store.storage().vaultFolder().native() << ".\n";
    co_return 0;
}

QCoro::Task<int> runUnlock(CommandContext& context) {
    // unlockWithPassword must finish before the session is kept. The fresh UnlockSession below
    // then checks the keyring for it.
    co_await context.unlockWithPassword();
    context.keepSession();
    VaultStoreEnvironment& environment = context.environment();
    // The environment's clock is used when one is set, otherwise the system clock. runLock makes
    // the same choice, so both build the session the same way.
    const Clock& clock = environment.clock ? *environment.clock : systemClock();
    UnlockSession session(*environment.keychain, *environment.defaults, clock);
    // A session that can't be loaded back is only a warning on stderr. The unlock still counts,
    // and the command returns 0.
    if (!session.load()) {
        context.err() << "No keyring kept the unlock session, so every command will ask for the "
                         "master password.\n";
    }
    // The twelve hours are fixed text here; the length is not read from the session.
    context.out() << "Unlocked for 12 hours.\n";
    co_return 0;
}

QCoro::Task<int> runLock(CommandContext& context) {
    // lock(true) runs first. The keyring is then probed for the session item, because the store
    // does not report a failed delete.
    context.store().lock(true);
    // The store ignores a failed delete; here it matters, since the browser host and
    // later commands would go on handing out codes from a session still in the keyring.
    VaultStoreEnvironment& environment = context.environment();
    const Clock& clock = environment.clock ? *environment.clock : systemClock();
    const UnlockSession session(*environment.keychain, *environment.defaults, clock);
    std::string label;
    // copyAttributes serves only as a probe. Both success and interactionNotAllowed are treated as
    // the item still being there; any other status, including not found, counts as removed.
    const KeychainStatus left =
        environment.keychain->copyAttributes(session.query(), nullptr, label);
    if (left == KeychainStatus::success || left == KeychainStatus::interactionNotAllowed) {
        throw CommandError("The keyring kept the unlock session; it could not be removed.");
    }
    context.out() << "Locked.\n";
    co_return 0;
}

QCoro::Task<int> runChangePassword(CommandContext& context) {
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    // A password already typed during this run, for example by requireUnlocked, is reused as the
    // current one; otherwise it is asked for.
    std::string current = context.typedPassword()
                              ? *context.typedPassword()
                              : context.prompt().ask("Current master password: ");
    std::string replacement =
        context.prompt().askNew("New master password: ", "Confirm new password: ");
    // Cleared for the same reason as in init: only this attempt's error should be reported.
    store.setErrorMessage(std::nullopt);
    // changePassword returns false rather than throwing when it refuses. The save below runs only
    // after a successful change.
    const bool changed = co_await store.changePassword(std::move(current), std::move(replacement));
    if (!changed) {
        throw CommandError(store.errorMessage().value_or("The password wasn't changed."));
    }
    co_await context.saveChanges();
    context.out() << "Password changed\n"
                  << "Your other devices keep working and will ask for the new password the next "
                     "time a password is required.\n";
    co_return 0;
}

} // namespace

std::vector<Command> unlockCommands() {
    return {
        {
            .name = "init",
            .synopsis = "",
            .summary = "Create a vault protected by a new master password",
            .description =
                "Asks for the new master password twice (at least 10 characters; with\n"
                "--password-stdin as two lines) and shows its strength from 0 to 4. The password\n"
                "can't be recovered or reset. With a sync folder set that already holds a vault,\n"
                "use \"unlock\" instead.",
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runInit,
        },
        {
            .name = "unlock",
            .synopsis = "",
            .summary = "Unlock with the master password for 12 hours",
            .description =
                "Writes a twelve-hour unlock session to the keyring, as the application does, so\n"
                "that later commands and the browser extension need no password. Also joins a\n"
                "vault that another computer put into the sync folder.",
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runUnlock,
        },
        {
            .name = "lock",
            .synopsis = "",
            .summary = "End the unlock session",
            .description = {},
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runLock,
        },
        {
            .name = "passwd",
            .synopsis = "",
            .summary = "Change the master password",
            .description =
                "Asks for the current master password, then for the new one twice. With\n"
                "--password-stdin: the current password on the first line, the new one on the\n"
                "second and third.",
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runChangePassword,
        },
    };
}

} // namespace tallowin
