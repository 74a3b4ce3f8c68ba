// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SnapshotViewModel.h"

#include "app/SecretText.h"
#include "cli/ResultTexts.h"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>

namespace tallowin {

// The typed password is wiped when the view is destroyed.
SnapshotViewModel::~SnapshotViewModel() {
    wipeText(password_);
}

// The store's accountsChanged is mapped to stateChanged, so accountRows recomputes "missing" as
// the vault changes. Loading then starts for any snapshot already set.
void SnapshotViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        // "Missing now" follows the live accounts.
        connect(vault, &VaultStore::accountsChanged, this, &SnapshotViewModel::stateChanged);
    }
    startLoading();
}

QVariant SnapshotViewModel::snapshot() const {
    return snapshot_ ? QVariant::fromValue(*snapshot_) : QVariant();
}

// A variant that holds no Snapshot becomes an empty optional. Setting an equal value returns
// early, so reselecting the same version does not reload it.
void SnapshotViewModel::setSnapshot(const QVariant& snapshot) {
    std::optional<Snapshot> value;
    if (snapshot.canConvert<Snapshot>()) {
        value = snapshot.value<Snapshot>();
    }
    if (value == snapshot_) {
        return;
    }
    snapshot_ = std::move(value);
    emit snapshotChanged();
    startLoading();
}

QString SnapshotViewModel::title() const {
    return snapshot_ ? HistoryViewModel::dateText(snapshot_->date) : QString();
}

void SnapshotViewModel::startLoading() {
    // Raising the generation makes any load still in flight discard its result when it finishes.
    ++generation_;
    accounts_.clear();
    loaded_ = false;
    loading_ = false;
    error_.clear();
    needsPassword_ = false;
    restored_.reset();
    // With no snapshot or no store, the state stays cleared: not loaded, and no error.
    if (snapshot_ && store()) {
        QCoro::Task<> task = runLoad(*snapshot_, std::nullopt);
    }
    emit stateChanged();
}

void SnapshotViewModel::openWithPassword() {
    // A password is only tried after a load asked for one, when no load is running and the field
    // is not empty.
    if (!snapshot_ || !store() || !needsPassword_ || loading_ || password_.isEmpty()) {
        return;
    }
    ++generation_;
    std::string password = password_.toStdString();
    QCoro::Task<> task = runLoad(*snapshot_, std::move(password));
}

QCoro::Task<> SnapshotViewModel::runLoad(Snapshot snapshot, std::optional<std::string> password) {
    QPointer<SnapshotViewModel> self(this);
    QPointer<VaultStore> vault(store());
    // The generation captured here is compared after the await, so a newer setSnapshot or
    // openWithPassword makes this result stale.
    const std::uint64_t generation = generation_;
    loading_ = true;
    error_.clear();
    emit stateChanged();
    std::vector<Account> accounts;
    QString failure;
    bool needsPassword = false;
    try {
        if (password) {
            QCoro::Task<std::vector<Account>> opening =
                vault->snapshotAccounts(std::move(snapshot), std::move(*password));
            accounts = co_await opening;
        } else {
            QCoro::Task<std::vector<Account>> opening =
                vault->snapshotAccounts(std::move(snapshot));
            accounts = co_await opening;
        }
    } catch (const SnapshotNeedsPassword& error) {
        // Only this failure turns on the password field. Any other std::exception only records its
        // message.
        needsPassword = true;
        failure = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The local password copy is wiped whether the load succeeded, failed or went stale.
    if (password) {
        wipeText(*password);
    }
    // A destroyed view-model or a stale generation returns before any member is touched.
    if (!self || generation != generation_) {
        co_return;
    }
    loading_ = false;
    if (failure.isEmpty()) {
        // Accounts deleted in that version are left out. The rows and restore only see the rest.
        accounts.erase(std::remove_if(accounts.begin(), accounts.end(),
                                      [](const Account& a) { return isDeleted(a); }),
                       accounts.end());
        accounts_ = std::move(accounts);
        loaded_ = true;
        needsPassword_ = false;
        // A successful open clears the typed password and notifies the field.
        wipeText(password_);
        emit passwordChanged();
    } else {
        error_ = failure;
        // Once a password has been asked for, a later failure, such as a wrong password, keeps the
        // field shown.
        needsPassword_ = needsPassword || needsPassword_;
    }
    emit stateChanged();
}

void SnapshotViewModel::setPassword(const QString& password) {
    if (replaceText(password_, password)) {
        emit passwordChanged();
    }
}

QVariantList SnapshotViewModel::accountRows() const {
    QVariantList rows;
    const VaultStore* vault = store();
    for (const Account& account : accounts_) {
        // An account is live when its id appears among the store's accounts. Each row scans the
        // whole live list.
        const bool live =
            vault && std::any_of(vault->accounts().begin(), vault->accounts().end(),
                                 [&](const Account& a) { return a.id == account.id; });
        // The label appears as detail only when both issuer and label are set. Otherwise the title
        // alone names the account.
        const QString detail = !account.issuer.empty() && !account.label.empty()
                                   ? QString::fromStdString(account.label)
                                   : QString();
        rows.push_back(
            QVariantMap{{QStringLiteral("name"), QString::fromStdString(displayTitle(account))},
                        {QStringLiteral("detail"), detail},
                        {QStringLiteral("missing"), !live}});
    }
    return rows;
}

bool SnapshotViewModel::canRestore() const {
    // Restoring is allowed once per load. startLoading resets restored_.
    return store() && loaded_ && !loading_ && !restored_;
}

QString SnapshotViewModel::restoredText() const {
    return restored_ ? QString::fromStdString(restoreResultText(*restored_)) : QString();
}

void SnapshotViewModel::restore() {
    VaultStore* vault = store();
    if (!vault || !canRestore()) {
        return;
    }
    // With a locked vault, only an error is shown, and restored_ stays empty so the user can retry
    // after unlocking.
    if (!vault->hasKey()) {
        error_ = QStringLiteral("The vault is locked.");
        emit stateChanged();
        return;
    }
    // The count from restoreVersion both feeds restoredText and turns canRestore off.
    restored_ = vault->restoreVersion(accounts_);
    emit stateChanged();
}

QString SnapshotViewModel::accountsTitle() {
    return QStringLiteral("Accounts in this version");
}
QString SnapshotViewModel::missingTitle() {
    return QStringLiteral("Missing now");
}
QString SnapshotViewModel::missingDescription() {
    return QStringLiteral("Not in your vault now");
}
QString SnapshotViewModel::restoreTitle() {
    return QStringLiteral("Restore This Version");
}
QString SnapshotViewModel::restoreNote() {
    // These are fixed texts for the version sheet and are constant properties.
    return QStringLiteral(
        "Brings back every account as it was in this version. Accounts added since are kept.");
}
QString SnapshotViewModel::passwordPlaceholder() {
    return QStringLiteral("Password of this version");
}
QString SnapshotViewModel::openTitle() {
    return QStringLiteral("Open");
}

} // namespace tallowin
