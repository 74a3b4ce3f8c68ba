// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Account.h"
#include "core/AccountSearch.h"

#include <string_view>
#include <vector>

namespace tallowin {

/// The accounts that `list` and the commands naming an account pick for a query, in the
/// order given: those matching the application's search (matchesSearch), and an account
/// whose id the query is, in any letter case.
[[nodiscard]] std::vector<Account> filterAccounts(const std::vector<Account>& accounts,
                                                  std::string_view query);

} // namespace tallowin
