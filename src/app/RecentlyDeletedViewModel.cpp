// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentlyDeletedViewModel.h"

#include "cli/ResultTexts.h"

#include <QVariantMap>
#include <algorithm>

namespace tallowin {

// The store's recently-deleted signal drives rowsChanged, and the emit at the end makes bindings
// read the rows of the store just attached.
void RecentlyDeletedViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        connect(vault, &VaultStore::recentlyDeletedChanged, this,
                &RecentlyDeletedViewModel::rowsChanged);
    }
    emit rowsChanged();
}

QString RecentlyDeletedViewModel::remainingText(const Account& account, Date now) {
    // remainingDaysText gives nothing for an account that is not deleted, which becomes an empty
    // QString.
    const std::optional<std::string> text = remainingDaysText(account, now);
    return text ? QString::fromStdString(*text) : QString();
}

QVariantList RecentlyDeletedViewModel::rows() const {
    QVariantList rows;
    const VaultStore* vault = store();
    if (!vault) {
        return rows;
    }
    // The store's clock is read once, so every row counts its days left from the same moment.
    const Date now = vault->clock().now();
    for (const Account& account : vault->recentlyDeleted()) {
        // The label is shown as the detail only when issuer and label are both set; for example,
        // issuer "" and label "alice" gives an empty detail.
        const QString detail = !account.issuer.empty() && !account.label.empty()
                                   ? QString::fromStdString(account.label)
                                   : QString();
        rows.push_back(
            QVariantMap{{QStringLiteral("id"), QString::fromStdString(account.id.toString())},
                        {QStringLiteral("name"), QString::fromStdString(displayTitle(account))},
                        {QStringLiteral("detail"), detail},
                        {QStringLiteral("remaining"), remainingText(account, now)}});
    }
    return rows;
}

bool RecentlyDeletedViewModel::isEmpty() const {
    const VaultStore* vault = store();
    // Having no store counts as empty, the same as having no deleted accounts.
    return !vault || vault->recentlyDeleted().empty();
}

std::optional<Account> RecentlyDeletedViewModel::deletedAccount(const QString& id) const {
    const VaultStore* vault = store();
    // An id that Uuid::parse rejects, or one not in the recently deleted list, yields nothing, so
    // restore and requestPurge ignore it.
    const std::optional<Uuid> uuid = Uuid::parse(id.toStdString());
    if (!vault || !uuid) {
        return std::nullopt;
    }
    const auto& deleted = vault->recentlyDeleted();
    const auto found = std::find_if(deleted.begin(), deleted.end(),
                                    [&](const Account& a) { return a.id == *uuid; });
    // The account is returned as a copy, so later changes to the store's list do not alter it.
    return found == deleted.end() ? std::nullopt : std::optional(*found);
}

void RecentlyDeletedViewModel::restore(const QString& id) {
    if (const std::optional<Account> account = deletedAccount(id)) {
        // store() is not null here, because deletedAccount returns an account only when a store is
        // attached.
        store()->restoreDeleted(account->id);
    }
}

void RecentlyDeletedViewModel::requestPurge(const QString& id) {
    if (std::optional<Account> account = deletedAccount(id)) {
        // A second request replaces the pending one, and purgeTitle then names the newer account.
        purging_ = std::move(account);
        emit purgingChanged();
    }
}

void RecentlyDeletedViewModel::confirmPurge() {
    if (!purging_) {
        return;
    }
    // The id is copied and purging_ reset before deleting, so the confirmation closes even when no
    // store is attached.
    const Uuid id = purging_->id;
    purging_.reset();
    emit purgingChanged();
    if (VaultStore* vault = store()) {
        vault->deleteNow(id);
    }
}

void RecentlyDeletedViewModel::cancelPurge() {
    // This emits only when a purge was pending.
    if (purging_) {
        purging_.reset();
        emit purgingChanged();
    }
}

void RecentlyDeletedViewModel::refresh() {
    // Rows are built each time they are read, so emitting is enough for remainingText to be worked
    // out again against the clock.
    emit rowsChanged();
}

QString RecentlyDeletedViewModel::purgeTitle() const {
    QString name;
    if (purging_) {
        // The issuer comes first and the label only when the issuer is empty; for example, issuer
        // "" and label "alice" gives "Delete alice now?".
        name =
            QString::fromStdString(purging_->issuer.empty() ? purging_->label : purging_->issuer);
    }
    return QStringLiteral("Delete ") + name + QStringLiteral(" now?");
}

QString RecentlyDeletedViewModel::title() {
    return QStringLiteral("Recently Deleted");
}
QString RecentlyDeletedViewModel::header() {
    return QStringLiteral("Deleted accounts stay here for 30 days.");
}
QString RecentlyDeletedViewModel::emptyText() {
    return QStringLiteral("No recently deleted accounts.");
}
QString RecentlyDeletedViewModel::restoreTitle() {
    return QStringLiteral("Restore");
}
QString RecentlyDeletedViewModel::deleteNowTitle() {
    return QStringLiteral("Delete Now");
}
QString RecentlyDeletedViewModel::purgeMessage() {
    return QStringLiteral("The setup key is erased from all your devices. Older versions in "
                          "Version History still contain it.");
}

} // namespace tallowin
