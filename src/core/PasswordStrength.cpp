// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PasswordStrength.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tallowin {

// Turns the UTF-8 text into UTF-16 and counts root-locale character breaks; each next() gives the
// end of one extended grapheme cluster, so "e" followed by a combining accent counts as 1.
int characterCount(std::string_view text) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the count falls back to code points, which can be higher than the
    // clusters for combined characters.
    if (U_FAILURE(status) || !characters) {
        return unicode.countChar32();
    }
    characters->setText(unicode);
    int count = 0;
    for (std::int32_t end = characters->next(); end != icu::BreakIterator::DONE;
         end = characters->next()) {
        ++count;
    }
    return count;
}

int passwordStrength(std::string_view password) {
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool symbol = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    const auto length = static_cast<std::int32_t>(password.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // For an ill-formed sequence U8_NEXT still moves offset forward and gives a negative
        // scalar, which is skipped so bad bytes add to no class.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            continue;
        }
        switch (u_charType(scalar)) {
        case U_LOWERCASE_LETTER:
            lower = true;
            break;
        case U_UPPERCASE_LETTER:
        // Title-case letters score as upper case.
        case U_TITLECASE_LETTER:
            upper = true;
            break;
        case U_DECIMAL_DIGIT_NUMBER:
            digit = true;
            break;
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_CONNECTOR_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            symbol = true;
            break;
        default:
            break;
        }
    }
    // Length is counted in grapheme clusters, not bytes. Example: "abcdefghijKLM12" has 15
    // characters and three classes, so it scores 1 (10 characters) + 1 (14 characters) + 0 (under
    // 20 characters) + 1 (three classes) = 3.
    const int n = characterCount(password);
    const int classes = int(lower) + int(upper) + int(digit) + int(symbol);
    return int(n >= 10) + int(n >= 14) + int(n >= 20) + int(classes >= 3);
}

} // namespace tallowin
