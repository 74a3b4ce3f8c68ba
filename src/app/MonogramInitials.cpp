// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MonogramInitials.h"

#include "core/Unicode.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tallowin {

namespace {
// Compared with the lower-cased word, so "WWW" or "Login" is skipped too.
constexpr std::array<std::string_view, 8> kFillerWords = {"account", "accounts", "www", "com",
                                                          "the",     "my",       "app", "login"};
} // namespace

std::string monogramInitials(const Account& account) {
    const std::string& name = account.issuer.empty() ? account.label : account.issuer;
    std::string initials;
    int taken = 0;
    for (const std::string& word : splitAtNonAlphanumerics(name)) {
        if (word.empty() || std::find(kFillerWords.begin(), kFillerWords.end(), toLower(word)) !=
                                kFillerWords.end()) {
            continue;
        }
        // Example: issuer "The Example Bank" splits into "The", "Example", "Bank"; "the" is
        // skipped and the result is "EB".
        initials += toUpper(firstCharacter(word));
        if (++taken == 2) {
            break;
        }
    }
    // A name of only filler words or separators gives "?"; otherwise the letters are
    // NFC-normalised.
    return initials.empty() ? "?" : toNFC(initials);
}

} // namespace tallowin
