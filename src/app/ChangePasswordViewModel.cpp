// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ChangePasswordViewModel.h"

#include "app/PasswordStrengthColor.h"
#include "app/SecretText.h"

#include <QPointer>

namespace tallowin {

// Each of the three typed texts is passed to `wipeText` before its string is destroyed.
ChangePasswordViewModel::~ChangePasswordViewModel() {
    wipeText(current_);
    wipeText(new_);
    wipeText(confirmation_);
}

// Shared by the three setters. `replaceText` returns false when nothing changed, and then no
// signal is sent. Both signals go out on a change: `strength` listens on `passwordChanged`, and
// `canChange` on `stateChanged` depends on the texts.
bool ChangePasswordViewModel::setText(QString& stored, const QString& text) {
    if (!replaceText(stored, text)) {
        return false;
    }
    emit passwordChanged();
    emit stateChanged();
    return true;
}

void ChangePasswordViewModel::setCurrent(const QString& text) {
    setText(current_, text);
}

void ChangePasswordViewModel::setNewPassword(const QString& text) {
    setText(new_, text);
}

void ChangePasswordViewModel::setConfirmation(const QString& text) {
    setText(confirmation_, text);
}

bool ChangePasswordViewModel::canChange() const {
    // The check needs an attached store and no change already running. The confirmation must equal
    // the new password exactly.
    return store() && !working_ && !current_.isEmpty() && isLongEnoughNewPassword(new_) &&
           confirmation_ == new_;
}

int ChangePasswordViewModel::strength() const {
    return passwordStrengthOf(new_);
}

QColor ChangePasswordViewModel::strengthColor() const {
    return passwordStrengthColor(strength());
}

void ChangePasswordViewModel::change() {
    if (canChange()) {
        // `runChange()` is started here and not awaited, so `change()` returns while the change is
        // still in progress.
        QCoro::Task<> task = runChange();
    }
}

QCoro::Task<> ChangePasswordViewModel::runChange() {
    // These guards become null if the view model or the store is destroyed while the coroutine
    // waits below.
    QPointer<ChangePasswordViewModel> self(this);
    QPointer<VaultStore> vault(store());
    working_ = true;
    error_.clear();
    emit stateChanged();
    // The store's message is cleared first, so any message read after the await belongs to this
    // attempt.
    vault->setErrorMessage(std::nullopt);
    std::string current = current_.toStdString();
    std::string newPassword = new_.toStdString();
    QCoro::Task<bool> changing = vault->changePassword(current, newPassword);
    // The std::string copies are passed to `wipeText` only after `changePassword` has been started
    // with them.
    wipeText(current);
    wipeText(newPassword);
    const bool changed = co_await changing;
    // If the view model was destroyed during the await, its members must not be touched, so the
    // coroutine stops here.
    if (!self) {
        co_return;
    }
    working_ = false;
    if (changed) {
        // After a success, the three fields are wiped and `passwordChanged` is emitted so the
        // fields and the strength show empty.
        done_ = true;
        wipeText(current_);
        wipeText(new_);
        wipeText(confirmation_);
        emit passwordChanged();
    } else {
        // The store words the failure; it is this screen's, not the lock screen's.
        const std::optional<std::string> message = vault ? vault->errorMessage() : std::nullopt;
        error_ = QString::fromStdString(
            message.value_or("The vault was locked before the password could be changed."));
        if (vault) {
            // The message was moved into `error_`. It is cleared from the store so it appears only
            // on this screen.
            vault->setErrorMessage(std::nullopt);
        }
    }
    // Emitted on both paths because `working`, `done` and `error` may all have changed.
    emit stateChanged();
}

QString ChangePasswordViewModel::title() {
    return QStringLiteral("Change Master Password");
}
QString ChangePasswordViewModel::currentPlaceholder() {
    return QStringLiteral("Current master password");
}
QString ChangePasswordViewModel::newPlaceholder() {
    return QStringLiteral("New master password");
}
QString ChangePasswordViewModel::confirmationPlaceholder() {
    return QStringLiteral("Confirm new password");
}
QString ChangePasswordViewModel::changeTitle() {
    return QStringLiteral("Change Password");
}
QString ChangePasswordViewModel::doneTitle() {
    return QStringLiteral("Password changed");
}
QString ChangePasswordViewModel::doneMessage() {
    return QStringLiteral("Your other devices keep working and will ask for the new password the "
                          "next time a password is required.");
}

} // namespace tallowin
