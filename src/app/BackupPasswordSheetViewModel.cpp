// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BackupPasswordSheetViewModel.h"

#include "app/PasswordStrengthColor.h"
#include "app/SecretText.h"

namespace tallowin {

// Hands both fields to wipeText before the object's strings are freed, so typed passwords are not
// left behind.
BackupPasswordSheetViewModel::~BackupPasswordSheetViewModel() {
    wipeText(password_);
    wipeText(confirmation_);
}

void BackupPasswordSheetViewModel::setSettings(SettingsViewModel* settings) {
    if (settings_ != settings) {
        settings_ = settings;
        emit settingsChanged();
    }
}

void BackupPasswordSheetViewModel::setPassword(const QString& password) {
    // Both signals follow only when replaceText returns true. stateChanged is needed because
    // canExport reads the password as well as the confirmation.
    if (replaceText(password_, password)) {
        emit passwordChanged();
        emit stateChanged();
    }
}

void BackupPasswordSheetViewModel::setConfirmation(const QString& confirmation) {
    if (replaceText(confirmation_, confirmation)) {
        emit passwordChanged();
        emit stateChanged();
    }
}

bool BackupPasswordSheetViewModel::canExport() const {
    // A missing store blocks export, and so does a running export. The password must pass
    // isLongEnoughNewPassword and equal the confirmation exactly.
    return store() && !working_ && isLongEnoughNewPassword(password_) && confirmation_ == password_;
}

int BackupPasswordSheetViewModel::strength() const {
    return passwordStrengthOf(password_);
}

QColor BackupPasswordSheetViewModel::strengthColor() const {
    return passwordStrengthColor(strength());
}

void BackupPasswordSheetViewModel::exportBackup() {
    // This repeats the button's check, so a call from QML while an export runs or with mismatched
    // fields does nothing.
    if (canExport()) {
        QCoro::Task<> task = runExport();
    }
}

QCoro::Task<> BackupPasswordSheetViewModel::runExport() {
    // self is checked after the await because the sheet may be destroyed while the backup is being
    // made. Touching members then would use freed memory.
    QPointer<BackupPasswordSheetViewModel> self(this);
    QPointer<VaultStore> vault(store());
    // Set before the await so that canExport turns false and cancel is ignored until the export
    // ends.
    working_ = true;
    error_.clear();
    emit stateChanged();
    std::string password = password_.toStdString();
    // The account count is taken before the await and passed to offerBackup along with the
    // finished backup.
    const int accounts = static_cast<int>(vault->accounts().size());
    Bytes backup;
    QString failure;
    try {
        QCoro::Task<Bytes> exporting = vault->exportBackup(std::move(password));
        backup = co_await exporting;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    wipeText(password);
    if (!self) {
        co_return;
    }
    working_ = false;
    if (!failure.isEmpty()) {
        error_ = failure;
        emit stateChanged();
        co_return;
    }
    clearFields();
    emit stateChanged();
    if (settings_) {
        settings_->offerBackup(std::move(backup), accounts);
    }
    emit finished();
}

void BackupPasswordSheetViewModel::cancel() {
    if (!working_) {
        clearFields();
        error_.clear();
        emit stateChanged();
        emit finished();
    }
}

void BackupPasswordSheetViewModel::clearFields() {
    // passwordChanged is emitted only when a field held text, so clearing already-empty fields
    // stays silent.
    if (!password_.isEmpty() || !confirmation_.isEmpty()) {
        wipeText(password_);
        wipeText(confirmation_);
        emit passwordChanged();
    }
}

QString BackupPasswordSheetViewModel::title() {
    return QStringLiteral("Encrypted Backup");
}
QString BackupPasswordSheetViewModel::message() {
    return QStringLiteral("Use a password you'll remember years from now. It can be different "
                          "from your master password. Without it the backup can't be opened.");
}
QString BackupPasswordSheetViewModel::passwordPlaceholder() {
    return QStringLiteral("Backup password");
}
QString BackupPasswordSheetViewModel::confirmationPlaceholder() {
    return QStringLiteral("Confirm password");
}
QString BackupPasswordSheetViewModel::cancelTitle() {
    return QStringLiteral("Cancel");
}
QString BackupPasswordSheetViewModel::exportTitle() {
    return QStringLiteral("Export");
}

} // namespace tallowin
