// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace tallowin {

namespace {

// True for the C0 controls below 0x20 (tab and newline included), DEL and the C1 range 0x7F–0x9F,
// U+061C, U+200E and U+200F, the embeddings and overrides U+202A–U+202E, and the isolates
// U+2066–U+2069.
bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The scalar starting at `text[i]` and its length in bytes; length 0 for invalid UTF-8
// (a stray continuation byte, a truncated or overlong sequence, a surrogate, beyond U+10FFFF).
std::pair<char32_t, std::size_t> decodeScalar(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // `smallest` is the lowest value that needs this many bytes; anything below it is overlong.
    // For example, C0 80 decodes to 0, which is below 0x80, so it is refused.
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of the text
    // never reads past it.
    if (i + length > text.size()) {
        return {0, 0};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 0};
    }
    return {value, length};
}

} // namespace

std::string terminalSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    char escape[16];
    // `i` moves on by the decoded length, or by one byte when the input is invalid. A bad lead
    // byte therefore costs only itself, and decoding restarts at the next byte.
    for (std::size_t i = 0; i < text.size();) {
        const auto [scalar, length] = decodeScalar(text, i);
        if (length == 0) {
            // For example, a lone 0xFF byte becomes the four visible characters \xff.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i]));
            safe += escape;
            ++i;
            continue;
        }
        if (!needsEscape(scalar)) {
            safe.append(text.substr(i, length));
        } else if (scalar < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(scalar));
            safe += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(scalar));
            safe += escape;
        }
        i += length;
    }
    return safe;
}

} // namespace tallowin
