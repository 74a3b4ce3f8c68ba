// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QVariantList>

namespace tallowin {

/// The screen of an unlocked vault: its accounts, or the empty state when there are none.
class AccountListViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY accountsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyMessage READ emptyMessage CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using StoreViewModel::StoreViewModel;

    /// The store's live accounts, in its order, as maps (no secrets).
    [[nodiscard]] QVariantList accounts() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] QString notice() const;
    [[nodiscard]] static QString emptyTitle();
    [[nodiscard]] static QString emptyMessage();

signals:
    void accountsChanged();
    void noticeChanged();

protected:
    void storeAttached() override;
};

} // namespace tallowin
