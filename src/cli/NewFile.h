// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tallowin {

/// Writes `bytes` (mode 0600) to a file that did not exist before: `wanted`, or when that is
/// taken "name 2.ext", "name 3.ext" and so on. The file appears whole (written and synced
/// under a temporary name first) and is claimed with link(2), so a file that another process
/// creates meanwhile is never replaced. Gives the path written; throws CommandError naming
/// the path otherwise.
[[nodiscard]] std::filesystem::path writeNewFile(const std::filesystem::path& wanted,
                                                 std::span<const std::uint8_t> bytes);

} // namespace tallowin
