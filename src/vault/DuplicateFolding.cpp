// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/DuplicateFolding.h"

#include "core/AccountMerge.h"

#include <string>
#include <unordered_map>

namespace tallowin {

namespace {
// Whether `a` stays rather than `b`.
bool staysBefore(const Account& a, const Account& b) {
    // createdAt is compared only with <, so two dates count as equal when neither is earlier. The
    // smaller id then breaks the tie, which gives one order whatever the input order.
    if (a.createdAt < b.createdAt || b.createdAt < a.createdAt) {
        return a.createdAt < b.createdAt;
    }
    return a.id < b.id;
}
} // namespace

std::vector<Account> foldDuplicates(std::vector<Account> accounts, Date now,
                                    std::string_view deviceID) {
    // The account that stays for each content seen so far.
    std::unordered_map<std::string, std::size_t> keeper;
    // Indexes of accounts to erase. Each later sighting of a content adds exactly one index here:
    // either the newcomer or the keeper it displaces.
    std::vector<std::size_t> erased;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // Already deleted accounts are neither kept nor folded, so earlier tombstones never join a
        // group.
        if (isDeleted(accounts[i])) {
            continue;
        }
        // try_emplace inserts only for content not yet seen. Otherwise `it` points at the group's
        // current keeper and `first` is false.
        const auto [it, first] = keeper.try_emplace(contentFingerprint(accounts[i]), i);
        if (first) {
            continue;
        }
        if (staysBefore(accounts[i], accounts[it->second])) {
            // std::exchange makes the newcomer the keeper and returns the old keeper's index to
            // erase. For example, if keeper 0 was created after account 3, then 0 is erased and 3
            // stays.
            erased.push_back(std::exchange(it->second, i));
        } else {
            erased.push_back(i);
        }
    }
    for (const std::size_t i : erased) {
        Account& account = accounts[i];
        account.secret.clear();
        account.websites.clear();
        account.deletedAt = now;
        account.updatedAt = now;
        account.updatedBy = std::string(deviceID);
    }
    return accounts;
}

} // namespace tallowin
