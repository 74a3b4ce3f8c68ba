// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search of the account list and of `tallowin-cli list`: one rule for both.

#include "core/Account.h"

#include <string>
#include <string_view>

namespace tallowin {

/// The search text with white space trimmed from both ends.
[[nodiscard]] std::string searchQuery(std::string_view text);

/// Whether the account's issuer, label or one of its websites contains the (trimmed) query,
/// ignoring letter case by the user's locale. An empty query matches every account.
[[nodiscard]] bool matchesSearch(const Account& account, std::string_view query);

/// The same for a query already trimmed and folded with localizedCaseFold, so that a list
/// folds the query once rather than once per account.
[[nodiscard]] bool matchesFoldedQuery(const Account& account, std::string_view foldedQuery);

} // namespace tallowin
