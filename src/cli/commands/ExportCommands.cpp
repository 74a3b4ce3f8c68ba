// SPDX-License-Identifier: GPL-3.0-or-later
// export-backup and export-links: the live accounts out of the vault.
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/NewFile.h"
#include "cli/ResultTexts.h"
#include "cli/TerminalText.h"
#include "core/FileIO.h"
#include "core/VaultError.h"

#include <openssl/crypto.h>
#include <ostream>

namespace tallowin {

namespace {

// Using this target means the export is written to standard output instead of a file.
constexpr std::string_view kStandardOutput = "-";

constexpr std::string_view kPlainTextWarning =
    "This file contains every setup key in plain text. Anyone who gets it can generate your "
    "codes. Store it encrypted, and delete it when you're done.";

// Writes the export with mode 0600 to a new file, or to standard output for "-". A folder
// gets the file under `defaultName` inside it. An existing file is never replaced: the name
// gets " 2", " 3"… instead. Shows the result line, and the file's path, once it is written.
void writeExport(CommandContext& context, const std::string& target,
                 std::span<const std::uint8_t> bytes, const std::string& defaultName,
                 int exported) {
    // The raw bytes go to out, while the result line goes to err. A redirected standard output
    // therefore holds only the export. The flush pushes the bytes out before the result line
    // appears.
    if (target == kStandardOutput) {
        context.out().write(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<std::streamsize>(bytes.size()));
        context.out().flush();
        context.err() << exportResultText(exported) << "\n";
        return;
    }
    std::filesystem::path path(target);
    // If is_directory fails, the error is dropped and the path counts as a non-folder, so it is
    // used as the file name itself.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        path /= defaultName;
    }
    // The path that writeNewFile returns is printed, not the target. The two differ when a
    // numbered name had to be chosen.
    const std::filesystem::path written = writeNewFile(path, bytes);
    context.out() << exportResultText(exported) << "\n"
                  << "Saved as " << terminalSafe(written.native()) << "\n";
}

QCoro::Task<int> runExportBackup(CommandContext& context) {
    const std::string target = context.arguments().positional.front();
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    context.prompt().note("Use a password you'll remember years from now. It can be different "
                          "from your master password. Without it the backup can't be opened.");
    // askNew asks for the password twice, using the two prompts. The password is then moved into
    // exportBackup.
    std::string password = context.prompt().askNew("Backup password: ", "Confirm password: ");
    const Bytes bytes = co_await store.exportBackup(std::move(password));
    // The dated default name is only used when the target is a folder.
    const std::string name = VaultStore::defaultBackupName(context.now());
    // The count is the number of live accounts. Recently deleted accounts are not included.
    writeExport(context, target, bytes, name, static_cast<int>(store.accounts().size()));
    co_return 0;
}

QCoro::Task<int> runExportLinks(CommandContext& context) {
    const std::string target = context.arguments().positional.front();
    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    // The warning goes to err before any prompt, so it is shown even when the links go to standard
    // output.
    context.err() << kPlainTextWarning << "\n";
    // A master password typed to unlock in this run is the confirmation already.
    if (!context.typedPassword()) {
        context.prompt().note("Confirm it's you.");
        std::string password = context.prompt().ask("Master password: ");
        const bool confirmed = co_await store.checkPassword(std::move(password));
        if (!confirmed) {
            // A failed check stops the command before any plain-text links are built.
            throw CommandError(std::string(VaultError::message(VaultError::wrongPassword)));
        }
    }
    // The text is converted to bytes and then wiped at once, so only the byte buffer keeps the
    // plain setup keys.
    std::string text = store.setupLinksText();
    Bytes bytes = toBytes(text);
    wipeText(text);
    // The destructor cleanses the buffer whenever this scope is left. That includes stack
    // unwinding when writeExport throws.
    struct Wipe {
        Bytes& bytes;
        ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } wipeBytes{bytes};
    // A fixed default file name is used, unlike the dated name for backups.
    writeExport(context, target, bytes, "Tallowin Setup Links",
                static_cast<int>(store.accounts().size()));
    co_return 0;
}

} // namespace

// Both commands take exactly one FILE argument, which writeExport interprets as a path, a folder,
// or "-".
std::vector<Command> exportCommands() {
    return {
        {
            .name = "export-backup",
            .synopsis = "FILE",
            .summary = "Write an encrypted backup of the accounts",
            .description =
                "The backup has a password of its own, asked twice (at least 10 characters); it\n"
                "opens in Tallowin on any device. Recently deleted accounts are left out. FILE "
                "may\n"
                "be a folder (the backup is then named \"Tallowin Backup\" and today's date) or -\n"
                "for standard output. An existing file is never replaced: the name gets \" 2\",\n"
                "\" 3\"\u2026 instead, and the path written is shown. With --password-stdin: "
                "the\n"
                "master password, then the backup's password twice.",
            .options = {},
            .minimumArguments = 1,
            .maximumArguments = 1,
            .run = runExportBackup,
        },
        {
            .name = "export-links",
            .synopsis = "FILE",
            .summary = "Write the accounts as otpauth:// setup links, not encrypted",
            .description =
                "One link per line; they import into any authenticator app. Asks for the master\n"
                "password first. FILE may be a folder (the file is then named \"Tallowin Setup\n"
                "Links\") or - for standard output. An existing file is never replaced: the name\n"
                "gets \" 2\", \" 3\"\u2026 instead. With --password-stdin: the master password.",
            .options = {},
            .minimumArguments = 1,
            .maximumArguments = 1,
            .run = runExportLinks,
        },
    };
}

} // namespace tallowin
