// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Unicode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tallowin {

namespace {
// ICU puts U+FFFD in place of each invalid UTF-8 sequence while converting, so every later step
// sees well-formed text.
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Tests general-category masks: a letter such as 'é' (L), a combining accent (M) or any digit (N)
// passes, while spaces, punctuation and symbols fail.
bool isAlphanumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
} // namespace

std::string toNFC(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without ICU's NFC data the text comes back untouched, invalid bytes included.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString source = fromUTF8(text);
    // Text that is already composed skips normalization but is still converted back, so invalid
    // bytes still become U+FFFD.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) {
        return toUTF8(source);
    }
    // Resets status, since a failed quick check leaves an error code that would make normalize
    // return at once.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    return U_SUCCESS(status) ? toUTF8(normalized) : toUTF8(source);
}

// Precomposed "é" and "e" followed by U+0301 both compose to the same bytes, so they compare as 0.
int plainCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar-value order.
    return toNFC(a).compare(toNFC(b));
}

namespace {
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

std::string toLower(std::string_view text) {
    if (isASCII(text)) { // same result as the full mapping, without ICU
        std::string out(text);
        for (char& c : out) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    }
    icu::UnicodeString s = fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    return toUTF8(s);
}

std::string toUpper(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return out;
    }
    icu::UnicodeString s = fromUTF8(text);
    s.toUpper(icu::Locale::getRoot());
    return toUTF8(s);
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    // Each scalar takes at least one byte, so the byte count bounds the number of scalars.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past one sequence, or past the bad bytes with c negative; a negative c
        // is stored as U+FFFD.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::vector<std::string> splitAtNonAlphanumerics(std::string_view text) {
    // Starts with one empty piece, so "" gives [""], ",a" gives ["", "a"] and "a,,b" gives ["a",
    // "", "b"].
    std::vector<std::string> pieces(1);
    if (isASCII(text)) { // the ASCII letters and digits are the whole ASCII part of L, M and N
        for (const char c : text) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                pieces.back().push_back(c);
            } else {
                pieces.emplace_back();
            }
        }
        return pieces;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isAlphanumeric(c)) {
            // Appends the scalar's own bytes from the input, not a re-encoding of it.
            pieces.back().append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            // An invalid sequence separates pieces just like a non-alphanumeric scalar.
            pieces.emplace_back();
        }
    }
    return pieces;
}

std::string firstCharacter(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto first = static_cast<unsigned char>(text.front());
    // A non-ASCII second byte could be a combining mark that joins the first character, and CR LF
    // is one cluster, so these cases go to ICU.
    if (first < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80) &&
        text.substr(0, 2) != "\r\n") {
        return std::string(text.substr(0, 1)); // ASCII followed by ASCII: one character
    }
    const icu::UnicodeString source = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without a break iterator, falls back to one code point; moveIndex32 steps over a
        // surrogate pair as a whole.
        return toUTF8(source.tempSubString(0, source.moveIndex32(0, 1)));
    }
    characters->setText(source);
    const int32_t end = characters->following(0);
    return toUTF8(source.tempSubString(0, end == icu::BreakIterator::DONE ? source.length() : end));
}

namespace {
/// The user's-locale collator at secondary strength (case-insensitive), or null.
const icu::Collator* caseInsensitiveCollator() {
    static std::once_flag once;
    static std::unique_ptr<icu::Collator> collator;
    // Builds the collator once for all threads, from the default locale at the first call; later
    // locale changes are not seen.
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C and POSIX locales map to en_US_POSIX, whose collation puts every upper-case
        // letter before every lower-case one: not case-insensitive. The root order is.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::strcmp(locale.getVariant(), "POSIX") == 0) {
            locale = icu::Locale::getRoot();
        }
        collator.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            collator.reset();
            return;
        }
        // At secondary strength accents still distinguish texts but letter case does not.
        collator->setStrength(icu::Collator::SECONDARY);
    });
    return collator.get();
}
} // namespace

std::string localizedCaseInsensitiveKey(std::string_view text) {
    const icu::Collator* collator = caseInsensitiveCollator();
    if (!collator) {
        return toLower(text);
    }
    const icu::UnicodeString source = fromUTF8(text);
    // Starts with a guess. When the buffer is short, getSortKey returns the full length it needs,
    // the terminating zero included, and the loop retries once at that size.
    std::string key(static_cast<std::size_t>(source.length()) * 4 + 16, '\0');
    for (;;) {
        const int32_t length = collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                                                    static_cast<int32_t>(key.size()));
        if (length <= static_cast<int32_t>(key.size())) {
            // A length of 0 signals failure and gives an empty key.
            key.resize(length > 0 ? static_cast<std::size_t>(length) - 1
                                  : 0); // drop the terminating zero
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    const icu::Collator* collator = caseInsensitiveCollator();
    if (!collator) {
        // Without a collator, falls back to byte order of the root-locale lower case, which is not
        // locale order.
        return toLower(a).compare(toLower(b));
    }
    UErrorCode status = U_ZERO_ERROR;
    // Collator::compare is thread-safe on a const collator.
    const auto result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) {
        return toLower(a).compare(toLower(b));
    }
    return result;
}

namespace {
/// Whether the user's locale has its own case rules for i (Turkish, Azeri).
bool localeHasSpecialI() {
    // Reads the default language once per process.
    static const bool special = [] {
        const char* language = icu::Locale::getDefault().getLanguage();
        return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    }();
    return special;
}
} // namespace

std::string localizedCaseFold(std::string_view text) {
    const bool specialI = localeHasSpecialI();
    if (isASCII(text) && !specialI) { // ASCII folds to its lower case
        return toLower(text);
    }
    icu::UnicodeString s = fromUTF8(toNFC(text));
    if (specialI) {
        // "I" is the capital of "ı" and "İ" that of "i": lower-case by the locale first.
        s.toLower(icu::Locale::getDefault());
        s.foldCase(U_FOLD_CASE_EXCLUDE_SPECIAL_I);
    } else {
        s.foldCase(U_FOLD_CASE_DEFAULT);
    }
    return toUTF8(s);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part) {
    if (part.empty()) {
        return true;
    }
    // Folds both sides the same way, so "STRASSE" contains "straße" when the fold maps ß to "ss".
    return localizedCaseFold(text).find(localizedCaseFold(part)) != std::string::npos;
}

} // namespace tallowin
