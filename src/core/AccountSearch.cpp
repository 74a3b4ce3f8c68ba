// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountSearch.h"

#include "core/Unicode.h"

#include <algorithm>

namespace tallowin {

namespace {
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
} // namespace

// Empty or all-white-space text gives an empty string, which matchesFoldedQuery treats as matching
// every account. Only the six ASCII white-space characters are trimmed.
std::string searchQuery(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

bool matchesFoldedQuery(const Account& account, std::string_view foldedQuery) {
    if (foldedQuery.empty()) {
        return true;
    }
    // Each field is folded on every call while the query arrives already folded, so both sides
    // pass through the same localizedCaseFold.
    const auto contains = [&](std::string_view text) {
        return localizedCaseFold(text).find(foldedQuery) != std::string::npos;
    };
    // Checks stop at the first hit: issuer, then label, then the websites in order.
    return contains(account.issuer) || contains(account.label) ||
           std::any_of(account.websites.begin(), account.websites.end(), contains);
}

bool matchesSearch(const Account& account, std::string_view query) {
    return matchesFoldedQuery(account, localizedCaseFold(searchQuery(query)));
}

} // namespace tallowin
