// SPDX-License-Identifier: GPL-3.0-or-later
// status: where the vault is, whether it is unlocked, and whether it can be read. Reads
// files and the keyring only: it starts no store and no sync pass, so it writes nothing.
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "cli/VaultFileCheck.h"
#include "core/CloudDrive.h"
#include "core/FileIO.h"
#include "core/SharedDefaults.h"
#include "core/UnlockSession.h"
#include "core/VaultEnvelope.h"
#include "platform/SyncFolderCloudDrive.h"
#include "vault/VaultStorage.h"

#include <ostream>

namespace tallowin {

namespace {

std::optional<VaultEnvelope> readEnvelope(const std::filesystem::path& file) {
    Bytes bytes;
    // A truthy result from readFile is taken as failure. Files above kMaxVaultFileBytes are
    // subject to that limit.
    if (readFile(file, bytes, kMaxVaultFileBytes)) {
        return std::nullopt;
    }
    try {
        // Any exception from decoding is turned into "no envelope", so a damaged file never makes
        // status throw.
        return decodeEnvelope(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<int> runStatus(CommandContext& context) {
    VaultStoreEnvironment& environment = context.environment();
    std::ostream& out = context.out();
    const std::filesystem::path local = environment.sharedDirectory / kVaultFileName;
    std::error_code error;
    // symlink_status does not follow links, so a dangling symlink counts as present and is then
    // judged by vaultFileProblem.
    const bool present = std::filesystem::symlink_status(local, error).type() !=
                         std::filesystem::file_type::not_found;
    const std::optional<std::string> problem = present ? vaultFileProblem(local) : std::nullopt;
    // The envelope is only decoded when the file is present and vaultFileProblem found nothing.
    const std::optional<VaultEnvelope> envelope =
        present && !problem ? readEnvelope(local) : std::nullopt;

    const std::optional<std::string> folder = context.defaults().string(kSyncFolderSettingKey);
    const bool folderSet = folder && !folder->empty();
    // A folder setting that is relative, or does not name a directory, is treated as not
    // available.
    const bool folderThere = folderSet && std::filesystem::path(*folder).is_absolute() &&
                             std::filesystem::is_directory(*folder, error);

    // A valid unlock session for this vault, and what it opens.
    std::optional<std::size_t> accounts;
    bool unlocked = false;
    if (envelope) {
        // Falls back to the system clock when the environment supplies none.
        const Clock& clock = environment.clock ? *environment.clock : systemClock();
        UnlockSession session(*environment.keychain, *environment.defaults, clock);
        std::optional<VaultKey> key;
        try {
            // A failure to load the session is swallowed and leaves the vault shown as locked.
            key = session.load();
        } catch (const std::exception&) {
        }
        // A session key only counts when its id equals the envelope's keyID. A session belonging
        // to another vault does not unlock this one.
        if (key && key->id == envelope->keyID) {
            unlocked = true;
            try {
                // If opening fails, accounts stays empty while unlocked is true. The output then
                // says "unreadable (damaged or modified)".
                const std::vector<Account> all = openContents(*envelope, *key);
                // Counts only live accounts. Recently deleted entries are excluded.
                accounts = static_cast<std::size_t>(
                    std::count_if(all.begin(), all.end(),
                                  [](const Account& account) { return !isDeleted(account); }));
            } catch (const std::exception&) {
            }
        }
    }

    out << "Vault:        " << terminalSafe(local.native()) << "\n";
    out << "State:        ";
    // The state lines are tried in order: a read problem, a local vault, a vault in the sync
    // folder, and finally no vault.
    if (problem) {
        out << "the vault file can't be read\n";
    } else if (present) {
        out << (unlocked ? "unlocked (unlock session)" : "locked") << "\n";
    } else if (folderThere &&
               std::filesystem::exists(std::filesystem::path(*folder) / kCloudContainerIdentifier /
                                           "Documents" / kVaultFileName,
                                       error)) {
        out << "no vault on this device; the sync folder holds one (unlock to use it)\n";
    } else {
        out << "no vault yet (create one with " << adviceCommand("init") << ")\n";
    }

    out << "Sync folder:  ";
    if (!folderSet) {
        out << "off\n";
    } else {
        out << terminalSafe(*folder) << (folderThere ? "" : " (not available)") << "\n";
    }
    if (unlocked) {
        out << "Accounts:     "
            << (accounts ? std::to_string(*accounts)
                         : std::string("unreadable (damaged or "
                                       "modified)"))
            << "\n";
    }
    // A read problem is reported in place of a save time. Without a problem, the line needs a
    // decoded envelope.
    if (problem) {
        out << "Last saved:   unreadable (" << *problem << ")\n";
    } else if (envelope) {
        out << "Last saved:   " << localDateTime(envelope->savedAt) << " by "
            << terminalSafe(envelope->savedBy) << "\n";
    }
    co_return 0;
}

} // namespace

std::vector<Command> statusCommands() {
    return {{
        .name = "status",
        .synopsis = "",
        .summary = "Show whether a vault exists, whether it is unlocked, and whether it reads",
        .description =
            "Never asks for a password and changes nothing: the vault shows as unlocked when a\n"
            "valid unlock session (written by \"unlock\") exists. Run \"sync\" to merge with the\n"
            "sync folder.",
        .options = {},
        .minimumArguments = 0,
        .maximumArguments = 0,
        .run = runStatus,
    }};
}

} // namespace tallowin
