// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tallowin {

/// Why the vault file at `path` can't be read, in a few words ("not a regular file",
/// "damaged or modified", "larger than 64 MiB", a system error), or none when it reads and
/// decodes, or when there is no file at all. Never blocks: a FIFO is not opened for reading.
[[nodiscard]] std::optional<std::string> vaultFileProblem(const std::filesystem::path& path);

/// "The vault file can't be read (damaged or modified): /…/vault.tlwvault"
[[nodiscard]] std::string unreadableVaultText(const std::filesystem::path& path,
                                              const std::string& problem);

} // namespace tallowin
