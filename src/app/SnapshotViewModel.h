// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/HistoryViewModel.h"
#include "app/StoreViewModel.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#ifndef Q_MOC_RUN
#include "core/Account.h"
#include "vault/Snapshot.h"

#include <QCoroTask>
#include <optional>
#include <vector>
#endif

namespace tallowin {

/// One saved version: its accounts, those no longer in the vault marked, and "Restore This
/// Version". A version saved with another vault's key opens with that vault's password.
class SnapshotViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant snapshot READ snapshot WRITE setSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QString title READ title NOTIFY snapshotChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QVariantList accounts READ accountRows NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool needsPassword READ needsPassword NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY stateChanged)
    Q_PROPERTY(bool restored READ restored NOTIFY stateChanged)
    Q_PROPERTY(QString restoredText READ restoredText NOTIFY stateChanged)
    Q_PROPERTY(QString accountsTitle READ accountsTitle CONSTANT)
    Q_PROPERTY(QString missingTitle READ missingTitle CONSTANT)
    Q_PROPERTY(QString missingDescription READ missingDescription CONSTANT)
    Q_PROPERTY(QString restoreTitle READ restoreTitle CONSTANT)
    Q_PROPERTY(QString restoreNote READ restoreNote CONSTANT)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(QString openTitle READ openTitle CONSTANT)

public:
    using StoreViewModel::StoreViewModel;
    ~SnapshotViewModel() override;

    [[nodiscard]] QVariant snapshot() const;
    /// A Snapshot (from HistoryViewModel's rows); loading its accounts starts at once.
    void setSnapshot(const QVariant& snapshot);
    /// The version's date and time.
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool loading() const { return loading_; }
    /// The version's accounts (those deleted in it left out): maps of `name`, `detail` and
    /// `missing` (not among the live accounts now).
    [[nodiscard]] QVariantList accountRows() const;
    [[nodiscard]] const std::vector<Account>& accounts() const { return accounts_; }
    [[nodiscard]] QString error() const { return error_; }
    [[nodiscard]] bool needsPassword() const { return needsPassword_; }
    [[nodiscard]] const QString& password() const { return password_; }
    void setPassword(const QString& password);
    /// The accounts are loaded and nothing was restored yet.
    [[nodiscard]] bool canRestore() const;
    [[nodiscard]] bool restored() const { return restored_.has_value(); }
    [[nodiscard]] std::optional<int> restoredCount() const { return restored_; }
    /// "Already up to date", "Restored 1 account", "Restored 3 accounts".
    [[nodiscard]] QString restoredText() const;

    /// "Restore This Version".
    Q_INVOKABLE void restore();
    /// Opens a version of another vault with that vault's password.
    Q_INVOKABLE void openWithPassword();

    [[nodiscard]] static QString accountsTitle();
    [[nodiscard]] static QString missingTitle();
    [[nodiscard]] static QString missingDescription();
    [[nodiscard]] static QString restoreTitle();
    [[nodiscard]] static QString restoreNote();
    [[nodiscard]] static QString passwordPlaceholder();
    [[nodiscard]] static QString openTitle();

signals:
    void snapshotChanged();
    void stateChanged();
    void passwordChanged();

protected:
    void storeAttached() override;

private:
    void startLoading();
    QCoro::Task<> runLoad(Snapshot snapshot, std::optional<std::string> password);

    std::optional<Snapshot> snapshot_;
    std::vector<Account> accounts_;
    bool loading_ = false;
    bool loaded_ = false;
    std::uint64_t generation_ = 0; ///< a newer load makes an older one's result stale
    QString error_;
    bool needsPassword_ = false;
    QString password_;
    std::optional<int> restored_;
};

} // namespace tallowin
