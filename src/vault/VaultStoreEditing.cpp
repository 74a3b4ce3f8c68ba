// SPDX-License-Identifier: GPL-3.0-or-later
// Changes to the account list made on this device, and the published lists derived from it.
#include "core/AccountLimits.h"
#include "core/Base32.h"
#include "core/Unicode.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <set>

namespace tallowin {

namespace {
std::string_view displayKey(const Account& account) {
    return account.issuer.empty() ? std::string_view(account.label)
                                  : std::string_view(account.issuer);
}

/// An account with its sort keys: the display key, then the label, both case-insensitively in
/// the user's locale, then the id (the byte order of ids is the order of their upper-case
/// text).
struct DisplayEntry {
    std::string titleKey;
    std::string labelKey;
    const Account* account;

    friend bool operator<(const DisplayEntry& a, const DisplayEntry& b) {
        if (const int order = a.titleKey.compare(b.titleKey)) {
            return order < 0;
        }
        if (const int order = a.labelKey.compare(b.labelKey)) {
            return order < 0;
        }
        return a.account->id < b.account->id;
    }
};

Account* findAccount(std::vector<Account>& accounts, const Uuid& id) {
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&id](const Account& account) { return account.id == id; });
    return it == accounts.end() ? nullptr : &*it;
}
} // namespace

void VaultStore::publish() {
    std::vector<DisplayEntry> live;
    std::vector<const Account*> deleted;
    live.reserve(all_.size());
    for (const Account& account : all_) {
        if (!isDeleted(account)) {
            live.push_back({localizedCaseInsensitiveKey(displayKey(account)),
                            localizedCaseInsensitiveKey(account.label), &account});
        } else if (!account.secret.empty()) {
            deleted.push_back(&account); // erased accounts stay hidden until they are purged
        }
    }
    std::sort(live.begin(), live.end());
    std::sort(deleted.begin(), deleted.end(), [](const Account* a, const Account* b) {
        return *a->deletedAt != *b->deletedAt ? *a->deletedAt > *b->deletedAt : a->id < b->id;
    });

    accounts_.clear();
    accounts_.reserve(live.size());
    for (const DisplayEntry& entry : live) {
        accounts_.push_back(*entry.account);
    }
    emit accountsChanged();
    recentlyDeleted_.clear();
    recentlyDeleted_.reserve(deleted.size());
    for (const Account* account : deleted) {
        recentlyDeleted_.push_back(*account);
    }
    emit recentlyDeletedChanged();
}

AddResult VaultStore::addDrafts(const std::vector<AccountDraft>& drafts) {
    const Date time = now();
    const std::string device = deviceID();

    // The setup keys already present, as bytes; keys that do not decode all count as one.
    std::set<Bytes> presentKeys;
    bool undecodablePresent = false;
    for (const Account& account : all_) {
        if (isDeleted(account)) {
            continue;
        }
        if (std::optional<Bytes> key = base32Decode(account.secret)) {
            presentKeys.insert(std::move(*key));
        } else {
            undecodablePresent = true;
        }
    }

    // All or nothing: a draft beyond the limits, or too many of them, adds none.
    AddResult result;
    std::vector<Account> added;
    for (const AccountDraft& draft : drafts) {
        std::optional<Bytes> key = base32Decode(draft.secret);
        const bool present = key ? presentKeys.contains(*key) : undecodablePresent;
        if (present) {
            ++result.alreadyPresent;
            continue;
        }
        if (key) {
            presentKeys.insert(std::move(*key));
        } else {
            undecodablePresent = true;
        }
        // Issuer and label are cut to their limits; a setup key cannot be.
        Account account = makeAccount(draft, device, time, *env_.random);
        if (storedLength(account.secret) > kMaxSecretBytes) {
            throw AccountLimitError(AccountLimitError::fieldTooLong);
        }
        added.push_back(withinAccountLimits(std::move(account)));
        ++result.added;
    }
    if (all_.size() + added.size() > kMaxAccounts && !added.empty()) {
        throw AccountLimitError(AccountLimitError::tooManyAccounts);
    }
    all_.insert(all_.end(), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
    publish();
    startSync();
    return result;
}

void VaultStore::updateAccount(const Account& edited) {
    if (Account* account = findAccount(all_, edited.id)) {
        Account changed = edited;
        changed.updatedAt = now();
        changed.updatedBy = deviceID();
        if (!fitsAccountLimits(changed)) {
            throw AccountLimitError(AccountLimitError::fieldTooLong); // nothing changed
        }
        *account = std::move(changed);
    }
    publish();
    startSync();
}

void VaultStore::moveToRecentlyDeleted(const Uuid& id) {
    if (Account* account = findAccount(all_, id)) {
        const Date time = now();
        account->deletedAt = time;
        account->updatedAt = time;
        account->updatedBy = deviceID();
    }
    publish();
    startSync();
}

void VaultStore::restoreDeleted(const Uuid& id) {
    if (Account* account = findAccount(all_, id)) {
        account->deletedAt.reset();
        account->updatedAt = now();
        account->updatedBy = deviceID();
    }
    publish();
    startSync();
}

void VaultStore::deleteNow(const Uuid& id) {
    if (Account* account = findAccount(all_, id)) {
        // The setup key is wiped from every device at its next sync; the tombstone keeps the
        // account's identity until it is purged.
        account->secret.clear();
        account->websites.clear();
        account->updatedAt = now();
        account->updatedBy = deviceID();
    }
    publish();
    startSync();
}

} // namespace tallowin
