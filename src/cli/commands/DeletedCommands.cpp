// SPDX-License-Identifier: GPL-3.0-or-later
// deleted, restore-deleted, delete and delete-now: the 30-day Recently Deleted list.
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ResultTexts.h"

#include <ostream>

namespace tallowin {

namespace {

// Returns the first positional argument without checking for one. Every caller is registered
// through idCommand with exactly one argument, so the list is expected to hold one entry by the
// time a command runs.
const std::string& idArgument(CommandContext& context) {
    return context.arguments().positional.front();
}

// Prints one line per entry of recentlyDeleted, in the order the store returns them: the ID, the
// days left, and the description, separated by two spaces.
QCoro::Task<int> runDeleted(CommandContext& context) {
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    std::ostream& out = context.out();
    out << "Deleted accounts stay here for 30 days.\n";
    for (const Account& account : store.recentlyDeleted()) {
        out << account.id.toString() << "  "
            << remainingDaysText(account, context.now()).value_or("") << "  "
            << shownDescription(account) << "\n";
    }
    co_return 0;
}

QCoro::Task<int> runDelete(CommandContext& context) {
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    // Searches only the live accounts, so an ID that is already in Recently Deleted is not matched
    // here. The account is copied before the move so that its description can still be printed
    // afterwards.
    const Account account = accountWithID(store.accounts(), idArgument(context));
    store.moveToRecentlyDeleted(account.id);
    // Awaited before the message, so "Moved" is printed only once saving has finished. An
    // exception from saveChanges propagates and skips the message.
    co_await context.saveChanges();
    context.out() << "Moved " << shownDescription(account)
                  << " to Recently Deleted. You can restore it for 30 days.\n";
    co_return 0;
}

QCoro::Task<int> runRestoreDeleted(CommandContext& context) {
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    // Searches the Recently Deleted list, which is the opposite of runDelete. An ID of a live
    // account is therefore not matched.
    const Account account = accountWithID(store.recentlyDeleted(), idArgument(context));
    store.restoreDeleted(account.id);
    co_await context.saveChanges();
    context.out() << "Restored " << shownDescription(account) << ".\n";
    co_return 0;
}

QCoro::Task<int> runDeleteNow(CommandContext& context) {
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    // Only from Recently Deleted: erasing the key of a live account would leave it codeless.
    const Account account = accountWithID(store.recentlyDeleted(), idArgument(context));
    // The store call comes after the lookup, so it is only reached with an ID taken from a
    // Recently Deleted entry.
    store.deleteNow(account.id);
    co_await context.saveChanges();
    context.out() << "Deleted " << shownDescription(account) << " now.\n"
                  << "The setup key is erased from all your devices. Older versions in Version "
                     "History still contain it.\n";
    co_return 0;
}

// Builds a command with the synopsis "ID" and exactly one positional argument and no options.
// Three of the four commands below use it, and so does idArgument.
Command idCommand(std::string_view name, std::string_view summary, std::string_view description,
                  QCoro::Task<int> (*run)(CommandContext&)) {
    return {
        .name = name,
        .synopsis = "ID",
        .summary = summary,
        .description = description,
        .options = {},
        .minimumArguments = 1,
        .maximumArguments = 1,
        .run = run,
    };
}

} // namespace

// Returns four commands. "deleted" takes no arguments, and the other three each take one ID
// through idCommand.
std::vector<Command> deletedCommands() {
    return {
        {
            .name = "deleted",
            .synopsis = "",
            .summary = "List the recently deleted accounts with the days left to restore them",
            .description = {},
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runDeleted,
        },
        idCommand("delete", "Move an account to Recently Deleted",
                  "ID is the account's ID as \"list --ids\" shows it, or its first characters\n"
                  "(at least 4).",
                  runDelete),
        idCommand("restore-deleted", "Bring back a recently deleted account",
                  "ID is as \"deleted\" shows it, or its first characters (at least 4).",
                  runRestoreDeleted),
        idCommand("delete-now", "Erase a recently deleted account's setup key on every device",
                  "Older versions in the history still contain the key. ID is as \"deleted\"\n"
                  "shows it, or its first characters (at least 4).",
                  runDeleteNow),
    };
}

} // namespace tallowin
