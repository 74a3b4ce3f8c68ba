// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Account.h"
#include "core/Date.h"

#include <string_view>
#include <vector>

namespace tallowin {

/// Folds live accounts of identical content (equal `contentFingerprint`, different ids), as
/// two computers make when each adds the same account while apart, into one. Of each group
/// the account with the earliest `createdAt` (then the smallest id) stays; every other one is
/// erased as "delete now" erases: setup key and websites emptied, marked deleted at `now`
/// and stamped with `now` and `deviceID`, so it is hidden and purged after 30 days. The
/// choice depends on the accounts only, so every computer folds the same way.
[[nodiscard]] std::vector<Account> foldDuplicates(std::vector<Account> accounts, Date now,
                                                  std::string_view deviceID);

} // namespace tallowin
