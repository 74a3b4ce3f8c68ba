// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/VaultFileCheck.h"

#include "cli/TerminalText.h"
#include "core/FileIO.h"
#include "core/VaultEnvelope.h"
#include "core/VaultError.h"

#include <sys/stat.h>

namespace tallowin {

// Uses stat rather than opening first, so a FIFO or device is reported without being opened. Only
// a missing path (ENOENT) counts as no problem; any other stat failure returns its system message.
std::optional<std::string> vaultFileProblem(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::error_code(errno, std::generic_category()).message();
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    // The size comes from stat, before anything is read. The limit is shown in MiB by shifting out
    // 20 bits.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxVaultFileBytes) {
        return "larger than " + std::to_string(kMaxVaultFileBytes >> 20) + " MiB";
    }
    Bytes bytes;
    // An invalid_argument error from readFile gets the same words as the S_ISREG check above. Any
    // other read error is given by its message.
    if (const std::error_code error = readFile(path, bytes, kMaxVaultFileBytes)) {
        return error == std::errc::invalid_argument ? "not a regular file" : error.message();
    }
    // The decoded envelope is thrown away; only whether decoding throws matters. An unsupported
    // format is told apart from all other failures, which count as damage.
    try {
        (void)decodeEnvelope(bytes);
    } catch (const VaultError& error) {
        if (error.code() == VaultError::unsupportedFormat) {
            return "made by a newer version of Tallowin";
        }
        return "damaged or modified";
    } catch (const std::exception&) {
        return "damaged or modified";
    }
    return std::nullopt;
}

// Only the path passes through terminalSafe; the problem text is used as given.
std::string unreadableVaultText(const std::filesystem::path& path, const std::string& problem) {
    return "The vault file can't be read (" + problem + "): " + terminalSafe(path.native());
}

} // namespace tallowin
