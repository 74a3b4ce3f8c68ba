// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AccountFilter.h"

#include "core/Unicode.h"

#include <algorithm>

namespace tallowin {

std::vector<Account> filterAccounts(const std::vector<Account>& accounts, std::string_view query) {
    const std::string folded = localizedCaseFold(searchQuery(query));
    std::vector<Account> shown;
    // An account's id (as "list" shows it) picks that account alone, in any letter case.
    std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(shown),
                 [&](const Account& account) {
                     return matchesFoldedQuery(account, folded) ||
                            folded == localizedCaseFold(account.id.toString());
                 });
    return shown;
}

} // namespace tallowin
