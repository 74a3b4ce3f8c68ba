// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QColor>
#include <QString>

#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace tallowin {

/// "Change Master Password": the current password, a new one of at least 10 characters
/// with its strength, and its confirmation.
class ChangePasswordViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY passwordChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY passwordChanged)
    Q_PROPERTY(bool canChange READ canChange NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(bool done READ done NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(int strength READ strength NOTIFY passwordChanged)
    Q_PROPERTY(QColor strengthColor READ strengthColor NOTIFY passwordChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString currentPlaceholder READ currentPlaceholder CONSTANT)
    Q_PROPERTY(QString newPlaceholder READ newPlaceholder CONSTANT)
    Q_PROPERTY(QString confirmationPlaceholder READ confirmationPlaceholder CONSTANT)
    Q_PROPERTY(QString changeTitle READ changeTitle CONSTANT)
    Q_PROPERTY(QString doneTitle READ doneTitle CONSTANT)
    Q_PROPERTY(QString doneMessage READ doneMessage CONSTANT)

public:
    using StoreViewModel::StoreViewModel;
    // Passes the three typed texts to `wipeText`.
    ~ChangePasswordViewModel() override;

    [[nodiscard]] const QString& current() const { return current_; }
    // All three setters go through `setText`, which emits `passwordChanged` and `stateChanged`
    // only when the text actually changes.
    void setCurrent(const QString& text);
    [[nodiscard]] const QString& newPassword() const { return new_; }
    void setNewPassword(const QString& text);
    [[nodiscard]] const QString& confirmation() const { return confirmation_; }
    void setConfirmation(const QString& text);
    /// The current password is typed, the new one has at least 10 characters as the user sees
    /// them and equals the confirmation, and nothing is running.
    [[nodiscard]] bool canChange() const;
    // True from the start of `runChange` until the store's answer arrives. While it is true,
    // `canChange` is false, so a second change cannot start.
    [[nodiscard]] bool working() const { return working_; }
    // Becomes true only after `changePassword` reports success. The three texts are wiped at that
    // same moment.
    [[nodiscard]] bool done() const { return done_; }
    // The store's message from the last failed change, or a fixed text when the store is gone or
    // gives no message. It is cleared when the next change starts.
    [[nodiscard]] QString error() const { return error_; }
    // Computed from the new password on each read. `strengthColor` maps this value to a colour.
    [[nodiscard]] int strength() const;
    [[nodiscard]] QColor strengthColor() const;

    /// "Change Password": ignored unless canChange.
    Q_INVOKABLE void change();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString currentPlaceholder();
    [[nodiscard]] static QString newPlaceholder();
    [[nodiscard]] static QString confirmationPlaceholder();
    [[nodiscard]] static QString changeTitle();
    [[nodiscard]] static QString doneTitle();
    [[nodiscard]] static QString doneMessage();

signals:
    // Emitted when any of the three texts changes and after a successful change wipes them.
    void passwordChanged();
    // Covers `canChange`, `working`, `done` and `error`. It is also emitted on every text change,
    // because `canChange` depends on the texts.
    void stateChanged();

private:
    // The coroutine started by `change()`. It resumes after the store answers and checks that the
    // view model still exists before touching members.
    QCoro::Task<> runChange();
    // Returns whether `stored` changed, after emitting both signals.
    bool setText(QString& stored, const QString& text);

    QString current_;
    QString new_;
    QString confirmation_;
    bool working_ = false;
    bool done_ = false;
    QString error_;
};

} // namespace tallowin
