// SPDX-License-Identifier: GPL-3.0-or-later
// history and restore-version: the vault's saved versions.
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ResultTexts.h"
#include "cli/TerminalText.h"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace tallowin {

namespace {

// A version by its number in the "history" list (1 is the newest) or by its file name.
Snapshot findSnapshot(const std::vector<Snapshot>& snapshots, const std::string& text) {
    // Text made only of digits is treated as a list number. For example, "2" returns snapshots[1],
    // while "0" or a number above the count fails. Anything else, such as "3a", falls through to
    // the file-name match.
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) {
        if (number >= 1 && number <= snapshots.size()) {
            return snapshots[number - 1];
        }
        throw CommandError("There is no version " + text + ".");
    }
    // Only the last path component is compared. For example, "/some/dir/name" matches the snapshot
    // whose file name is "name", and the first such snapshot in the list is taken.
    const std::string name = std::filesystem::path(text).filename().native();
    for (const Snapshot& snapshot : snapshots) {
        if (snapshot.url.filename().native() == name) {
            return snapshot;
        }
    }
    throw CommandError("There is no version " + text + ".");
}

// The accounts of a version; one saved with another vault's key asks for its password.
QCoro::Task<std::vector<Account>> versionAccounts(CommandContext& context, Snapshot version) {
    VaultStore& store = context.store();
    // First tries the vault's own key. Only SnapshotNeedsPassword leads to a prompt, and every
    // other exception propagates.
    try {
        co_return co_await store.snapshotAccounts(version);
    } catch (const SnapshotNeedsPassword& error) {
        context.prompt().note(error.what());
    }
    // The retry is placed after the handler because a catch block cannot contain co_await. If the
    // second attempt fails, its exception propagates.
    std::string password = context.prompt().ask("Password of this version: ");
    co_return co_await store.snapshotAccounts(std::move(version), std::move(password));
}

// Calls open rather than requireUnlocked. The plain listing in runHistory needs nothing further.
QCoro::Task<std::vector<Snapshot>> snapshots(CommandContext& context) {
    co_await context.open();
    co_return co_await context.store().listSnapshots();
}

QCoro::Task<int> runHistory(CommandContext& context) {
    const std::vector<Snapshot> versions = co_await snapshots(context);
    std::ostream& out = context.out();
    if (context.arguments().positional.empty()) {
        if (versions.empty()) {
            out << "No versions yet. Tallowin saves one every time your accounts change.\n";
        }
        // Numbers are right-aligned to the digit count of the total. With 12 versions, width is 2,
        // so version 1 is shown as " 1". With no versions the loop does not run.
        const std::size_t width = std::to_string(versions.size()).size();
        for (std::size_t i = 0; i < versions.size(); ++i) {
            std::string number = std::to_string(i + 1);
            number.insert(0, width - number.size(), ' ');
            out << number << "  " << localDateTime(versions[i].date) << "  "
                << (versions[i].device.empty() ? "-" : terminalSafe(versions[i].device)) << "\n";
        }
        co_return 0;
    }

    // The version is resolved before unlocking, so an unknown number fails without asking for any
    // password.
    const Snapshot version = findSnapshot(versions, context.arguments().positional.front());
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    const std::vector<Account> accounts = co_await versionAccounts(context, version);
    out << "Accounts in this version (" << localDateTime(version.date) << "):\n";
    for (const Account& account : accounts) {
        // An account counts as live when any current live account has the same ID. Recently
        // deleted accounts are not in this list.
        const bool live = std::any_of(store.accounts().begin(), store.accounts().end(),
                                      [&](const Account& a) { return a.id == account.id; });
        out << "  " << shownDescription(account);
        // Being deleted in the version takes precedence, so such an account is never marked as
        // missing.
        if (isDeleted(account)) {
            out << "  [deleted in this version]";
        } else if (!live) {
            out << "  [Missing now]";
        }
        out << "\n";
    }
    co_return 0;
}

QCoro::Task<int> runRestoreVersion(CommandContext& context) {
    const std::vector<Snapshot> versions = co_await snapshots(context);
    // As in runHistory, the version is looked up before requireUnlocked.
    const Snapshot version = findSnapshot(versions, context.arguments().positional.front());
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    const std::vector<Account> accounts = co_await versionAccounts(context, version);
    // The returned count is passed only to restoreResultText. The changes are saved before the
    // result is printed.
    const int restored = store.restoreVersion(accounts);
    co_await context.saveChanges();
    context.out() << restoreResultText(restored) << "\n";
    co_return 0;
}

} // namespace

std::vector<Command> historyCommands() {
    return {
        {
            .name = "history",
            .synopsis = "[VERSION]",
            .summary = "List the saved versions of the vault, or the accounts of one",
            .description =
                "Tallowin saves a version every time the accounts change. VERSION is a number of\n"
                "the list (1 is the newest) or a version's file name; its accounts are shown\n"
                "with those that are not in the vault now marked \"Missing now\".",
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 1,
            .run = runHistory,
        },
        {
            .name = "restore-version",
            .synopsis = "VERSION",
            .summary = "Bring back every account as it was in a saved version",
            .description = "Accounts added since are kept. VERSION is as for \"history\".",
            .options = {},
            .minimumArguments = 1,
            .maximumArguments = 1,
            .run = runRestoreVersion,
        },
    };
}

} // namespace tallowin
