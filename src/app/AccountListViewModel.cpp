// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AccountListViewModel.h"

namespace tallowin {

void AccountListViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        connect(vault, &VaultStore::accountsChanged, this, &AccountListViewModel::accountsChanged);
        connect(vault, &VaultStore::noticeChanged, this, &AccountListViewModel::noticeChanged);
    }
    emit accountsChanged();
    emit noticeChanged();
}

QVariantList AccountListViewModel::accounts() const {
    const VaultStore* vault = store();
    return vault ? vault->property("accounts").toList() : QVariantList();
}

bool AccountListViewModel::isEmpty() const {
    const VaultStore* vault = store();
    return !vault || vault->accounts().empty();
}

QString AccountListViewModel::notice() const {
    const VaultStore* vault = store();
    return vault && vault->notice() ? QString::fromStdString(*vault->notice()) : QString();
}

QString AccountListViewModel::emptyTitle() {
    return QStringLiteral("No accounts yet");
}

QString AccountListViewModel::emptyMessage() {
    return QStringLiteral("Scan a QR code, paste otpauth:// links, or import a backup.");
}

} // namespace tallowin
