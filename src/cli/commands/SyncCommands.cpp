// SPDX-License-Identifier: GPL-3.0-or-later
// sync and sync-folder: the folder that a file-sync tool keeps in step across computers.
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ResultTexts.h"
#include "core/SharedDefaults.h"
#include "platform/SyncFolderCloudDrive.h"

#include <ostream>

namespace tallowin {

namespace {

// Shared tail of sync and sync-folder. saveChanges is awaited first, so the line from syncLine is
// read only after the save has finished. Failures reach the caller as exceptions from the awaited
// calls, so a normal return is always 0.
QCoro::Task<int> reportSync(CommandContext& context) {
    co_await context.saveChanges();
    context.out() << context.syncLine() << "\n";
    co_return 0;
}

// The vault must be unlocked before reportSync saves it, because the merge and save need the key.
QCoro::Task<int> runSync(CommandContext& context) {
    co_await context.requireUnlocked();
    co_return co_await reportSync(context);
}

QCoro::Task<int> runSyncFolder(CommandContext& context) {
    const ParsedArguments& arguments = context.arguments();
    SharedDefaults& defaults = context.defaults();
    // There are four cases, decided by --off and the positional folder. Both together are a usage
    // error, neither prints the setting, --off alone removes it, and a folder alone chooses it.
    const bool off = arguments.has("off");
    if (off && !arguments.positional.empty()) {
        throw UsageError("give a folder or --off, not both");
    }
    if (!off && arguments.positional.empty()) {
        // A missing setting and an empty string both print "off", so a value cleared to "" reads
        // the same as one that was removed.
        const std::optional<std::string> folder = defaults.string(kSyncFolderSettingKey);
        context.out() << (folder && !folder->empty() ? *folder : std::string("off")) << "\n";
        co_return 0;
    }
    if (off) {
        // A failed remove is reported with the settings file's path, so the user knows which file
        // could not be written.
        if (const std::error_code error = defaults.remove(kSyncFolderSettingKey)) {
            throw CommandError(defaults.file().native() + ": " + error.message());
        }
        context.out() << "Sync folder off. The vault stays on this device only.\n";
        co_return 0;
    }

    std::filesystem::path folder;
    // Both creating and awaiting the task sit inside the try. A SyncFolderError from either step
    // becomes a CommandError with the same message; other exceptions pass through unchanged.
    try {
        QCoro::Task<std::filesystem::path> choose =
            context.store().chooseSyncFolder(arguments.positional.front());
        folder = co_await choose;
    } catch (const SyncFolderError& error) {
        throw CommandError(error.what());
    }
    context.out() << "Sync folder: " << folder.native() << "\n";

    // The vault moves into the folder (or joins the one there) with a sync, which needs the key.
    co_await context.open();
    // The folder is already saved at this point. A vault still in setup with nothing found in the
    // folder has nothing to sync, so the command points to init and returns 0. In setup with an
    // existing vault found, it falls through to unlocking and syncing instead.
    const Phase phase = context.store().phase();
    if (phase.kind == Phase::setup && !phase.existingInICloud) {
        context.out() << "There is no vault yet; " << adviceCommand("init")
                      << " creates it there.\n";
        co_return 0;
    }
    co_await context.requireUnlocked();
    co_return co_await reportSync(context);
}

} // namespace

std::vector<Command> syncCommands() {
    return {
        {
            .name = "sync",
            .synopsis = "",
            .summary = "Merge with the sync folder and save now",
            .description = {},
            .options = {},
            .minimumArguments = 0,
            .maximumArguments = 0,
            .run = runSync,
        },
        {
            .name = "sync-folder",
            .synopsis = "[DIR | --off]",
            .summary = "Show or choose the folder that keeps the vault in step across computers",
            .description =
                "DIR is a folder that a file-sync tool (Syncthing, Nextcloud, Dropbox, a network\n"
                "mount) keeps the same on every computer; the vault lives in its\n"
                "\"iCloud.com.tallowin.app\" folder. Choosing one syncs at once, which asks for "
                "the\n"
                "master password without an unlock session. A vault that another computer put\n"
                "there is joined with its master password.",
            .options = {{"off", false, {}, "keep the vault on this computer only"}},
            .minimumArguments = 0,
            .maximumArguments = 1,
            .run = runSyncFolder,
        },
    };
}

} // namespace tallowin
