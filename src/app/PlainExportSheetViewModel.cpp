// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlainExportSheetViewModel.h"

#include "app/SecretText.h"
#include "core/VaultError.h"

namespace tallowin {

PlainExportSheetViewModel::~PlainExportSheetViewModel() {
    // The typed password is overwritten on destruction, not just released.
    wipeText(password_);
}

void PlainExportSheetViewModel::setSettings(SettingsViewModel* settings) {
    // Only a different pointer emits, so setting the same settings again is silent.
    if (settings_ != settings) {
        settings_ = settings;
        emit settingsChanged();
    }
}

void PlainExportSheetViewModel::setPassword(const QString& password) {
    // replaceText wipes the old text first and returns false for an equal value, so setting the
    // same password again emits neither signal.
    if (replaceText(password_, password)) {
        emit passwordChanged();
        emit stateChanged();
    }
}

bool PlainExportSheetViewModel::canExport() const {
    // This needs an attached store, no check already running and a non-empty password; exportLinks
    // and the bound property both rely on it.
    return store() && !working_ && !password_.isEmpty();
}

void PlainExportSheetViewModel::exportLinks() {
    if (canExport()) {
        // The canExport guard keeps a second check from starting while working_ is true.
        QCoro::Task<> task = runExport();
    }
}

QCoro::Task<> PlainExportSheetViewModel::runExport() {
    // Guarded pointers let the coroutine find out, after the await, whether the sheet or the vault
    // was destroyed while the check ran.
    QPointer<PlainExportSheetViewModel> self(this);
    QPointer<VaultStore> vault(store());
    working_ = true;
    error_.clear();
    emit stateChanged();
    // The UTF-8 copy is moved into the check and the local is wiped afterwards, which also
    // overwrites anything the move left in its buffer.
    std::string password = password_.toStdString();
    QCoro::Task<bool> checking = vault->checkPassword(std::move(password));
    const bool confirmed = co_await checking;
    wipeText(password);
    // If either object is gone, the coroutine returns without touching any member, since the sheet
    // may no longer exist.
    if (!self || !vault) {
        co_return;
    }
    working_ = false;
    if (!confirmed) {
        // A wrong password keeps the typed text so it can be corrected, and error shows the
        // vault's wrong-password message.
        error_ = QString::fromUtf8(VaultError::message(VaultError::wrongPassword).data());
        emit stateChanged();
        co_return;
    }
    // The links text and the account count are taken before the typed password is wiped; the count
    // is the size of vault->accounts().
    std::string text = vault->setupLinksText();
    const int accounts = static_cast<int>(vault->accounts().size());
    wipeText(password_);
    emit passwordChanged();
    emit stateChanged();
    // Without settings, the links text is still wiped and finished is still emitted, so the sheet
    // closes with nothing handed on.
    if (settings_) {
        settings_->offerSetupLinks(text, accounts);
    }
    wipeText(text);
    emit finished();
}

void PlainExportSheetViewModel::cancel() {
    // Cancel is ignored while the password check runs, because the coroutine would still resume
    // and act on the sheet.
    if (!working_) {
        wipeText(password_);
        error_.clear();
        emit passwordChanged();
        emit stateChanged();
        emit finished();
    }
}

QString PlainExportSheetViewModel::title() {
    return QStringLiteral("Export Setup Links");
}
QString PlainExportSheetViewModel::warning() {
    return QStringLiteral("This file contains every setup key in plain text. Anyone who gets it "
                          "can generate your codes. Store it encrypted, and delete it when you're "
                          "done.");
}
QString PlainExportSheetViewModel::prompt() {
    return QStringLiteral("Confirm it's you.");
}
QString PlainExportSheetViewModel::passwordPlaceholder() {
    return QStringLiteral("Master password");
}
QString PlainExportSheetViewModel::cancelTitle() {
    return QStringLiteral("Cancel");
}
QString PlainExportSheetViewModel::exportTitle() {
    return QStringLiteral("Export");
}

} // namespace tallowin
