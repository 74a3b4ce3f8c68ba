// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tallowin {

/// Text from the vault or the command line made safe to print on a terminal: every C0 and
/// C1 control character, DEL, and every bidirectional override, isolate or mark becomes a
/// visible escape ("\x1b", "\u202e"), and so does each byte that isn't valid UTF-8. Other
/// text is unchanged. Not for JSON output, which escapes on its own.
[[nodiscard]] std::string terminalSafe(std::string_view text);

} // namespace tallowin
