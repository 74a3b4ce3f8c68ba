// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountLimits.h"

#include "core/TextCodes.h"

namespace tallowin {

namespace {
/// The stored length of the character (or ill-formed byte run) at the start of `text`,
/// and how many bytes of `text` it takes.
std::pair<std::size_t, std::size_t> nextPiece(std::string_view text) {
    // text is never empty here: both loops pass a substring starting at an index below the size.
    const auto c = static_cast<unsigned char>(text[0]);
    // A complete well-formed sequence counts as its own length. An ill-formed run counts as 3, the
    // bytes of U+FFFD, while still consuming prefix.length bytes of input.
    if (c >= 0x80) {
        const UTF8Prefix prefix = wellFormedUTF8Prefix(text);
        return {prefix.complete ? prefix.length : 3, prefix.length};
    }
    if (c < 0x20) {
        return {c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? 2 : 6, 1};
    }
    // Quote and backslash each take a backslash escape, 2 bytes; every other byte from 0x20 to
    // 0x7F counts as 1.
    return {c == '"' || c == '\\' ? 2 : 1, 1};
}
} // namespace

std::size_t storedLength(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [stored, bytes] = nextPiece(text.substr(i));
        length += stored;
        i += bytes;
    }
    return length;
}

// Greedy: the loop stops at the first piece that would pass the limit, so the cut falls between
// pieces and an ill-formed run is kept whole or dropped whole. With limit 5 and "abcd" plus a
// newline, a to d give 4, the newline would make 6, and "abcd" is returned.
std::string cutToStoredLength(std::string_view text, std::size_t limit) {
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto [stored, bytes] = nextPiece(text.substr(i));
        if (length + stored > limit) {
            break;
        }
        length += stored;
        i += bytes;
    }
    return std::string(text.substr(0, i));
}

bool fitsAccountLimits(const Account& account) {
    // The count of websites is checked here with the fields; the length of each website follows in
    // the loop.
    if (storedLength(account.issuer) > kMaxIssuerBytes ||
        storedLength(account.label) > kMaxLabelBytes ||
        storedLength(account.secret) > kMaxSecretBytes ||
        storedLength(account.updatedBy) > kMaxDeviceBytes ||
        account.websites.size() > kMaxWebsites) {
        return false;
    }
    for (const std::string& website : account.websites) {
        if (storedLength(website) > kMaxWebsiteBytes) {
            return false;
        }
    }
    return true;
}

Account withinAccountLimits(Account account) {
    // An account within the limits is returned without being touched, so repeated calls keep it
    // the same.
    if (fitsAccountLimits(account)) {
        return account;
    }
    account.issuer = cutToStoredLength(account.issuer, kMaxIssuerBytes);
    account.label = cutToStoredLength(account.label, kMaxLabelBytes);
    account.secret = cutToStoredLength(account.secret, kMaxSecretBytes);
    account.updatedBy = cutToStoredLength(account.updatedBy, kMaxDeviceBytes);
    std::vector<std::string> websites;
    // Websites that are too long are dropped, not cut, and the count limit applies only to the
    // kept ones. With 25 websites where the third is too long, the first 21 minus the third are
    // kept: 20.
    for (std::string& website : account.websites) {
        if (websites.size() == kMaxWebsites) {
            break;
        }
        if (storedLength(website) <= kMaxWebsiteBytes) {
            websites.push_back(std::move(website));
        }
    }
    account.websites = std::move(websites);
    return account;
}

const char* AccountLimitError::what() const noexcept {
    // fieldTooLong breaks out to the shared message after the switch, and so does any value
    // outside the two named codes.
    switch (code_) {
    case fieldTooLong:
        break;
    case tooManyAccounts:
        return "A vault holds at most 2000 accounts.";
    }
    return "An issuer or label is longer than 512 bytes, a setup key longer than 256, a "
           "website longer than 255, or an account has more than 20 websites.";
}

} // namespace tallowin
