// SPDX-License-Identifier: GPL-3.0-or-later
// terminalSafe on any bytes: the result is valid UTF-8 without a control character, DEL or
// bidirectional override, isolate or mark, and it is left as it is when made safe again.
#include "cli/TerminalText.h"
#include "core/PercentEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool holds(std::string_view text, std::string_view sequence) {
    return text.find(sequence) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string safe = tallowin::terminalSafe(text);
    if (!tallowin::isValidUTF8(safe) || tallowin::terminalSafe(safe) != safe) {
        __builtin_trap();
    }
    for (const char c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            __builtin_trap();
        }
    }
    for (std::uint8_t second = 0x80; second <= 0x9F; ++second) { // U+0080...U+009F
        const char c1[] = {'\xC2', static_cast<char>(second), 0};
        if (holds(safe, c1)) {
            __builtin_trap();
        }
    }
    for (const std::string_view bidi :
         {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
          "\u2067", "\u2068", "\u2069"}) {
        if (holds(safe, bidi)) {
            __builtin_trap();
        }
    }
    return 0;
}
