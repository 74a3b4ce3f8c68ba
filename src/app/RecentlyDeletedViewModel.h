// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN
#include "core/Account.h"

#include <optional>
#endif

namespace tallowin {

/// "Recently Deleted": the deleted accounts with the days left to restore them, "Restore",
/// and "Delete Now" with its confirmation.
class RecentlyDeletedViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    Q_PROPERTY(bool purging READ purging NOTIFY purgingChanged)
    Q_PROPERTY(QString purgeTitle READ purgeTitle NOTIFY purgingChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString header READ header CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString restoreTitle READ restoreTitle CONSTANT)
    Q_PROPERTY(QString deleteNowTitle READ deleteNowTitle CONSTANT)
    Q_PROPERTY(QString purgeMessage READ purgeMessage CONSTANT)

public:
    using StoreViewModel::StoreViewModel;

    /// Maps of `id`, `name`, `detail` and `remaining` ("12 days left"), newest deletion first.
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool purging() const { return purging_.has_value(); }
    /// "Delete " + the issuer (else the label; empty with no account) + " now?".
    [[nodiscard]] QString purgeTitle() const;

    /// max(0, ceil((30 days − time since deletion) / 1 day)) + " day(s) left"; empty for an
    /// account that is not deleted.
    [[nodiscard]] static QString remainingText(const Account& account, Date now);

    Q_INVOKABLE void restore(const QString& id);
    /// "Delete Now": asks for confirmation.
    Q_INVOKABLE void requestPurge(const QString& id);
    /// The confirmation's "Delete Now": erases the setup key everywhere.
    Q_INVOKABLE void confirmPurge();
    Q_INVOKABLE void cancelPurge();
    /// The screen was shown again: the days left are brought up to date.
    Q_INVOKABLE void refresh();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString header();
    [[nodiscard]] static QString emptyText();
    [[nodiscard]] static QString restoreTitle();
    [[nodiscard]] static QString deleteNowTitle();
    [[nodiscard]] static QString purgeMessage();

signals:
    void rowsChanged();
    void purgingChanged();

protected:
    void storeAttached() override;

private:
    [[nodiscard]] std::optional<Account> deletedAccount(const QString& id) const;

    std::optional<Account> purging_;
};

} // namespace tallowin
