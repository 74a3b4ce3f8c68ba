// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QColor>
#include <QString>
#include <QUrl>

// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "app/Scheduler.h"

#include <QCoroTask>
#include <chrono>
#endif

namespace tallowin {

/// The lock screen: creates the master password of a new vault, unlocks an existing one
/// (also one that another computer put in the sync folder), offers biometric unlock when
/// the unlock policy allows it, and rates new passwords.
class LockViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Form form READ form NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY formChanged)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY formChanged)
    Q_PROPERTY(bool offersSyncFolder READ offersSyncFolder NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY passwordChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY showsProgressChanged)
    Q_PROPERTY(int strength READ strength NOTIFY passwordChanged)
    Q_PROPERTY(QColor strengthColor READ strengthColor NOTIFY passwordChanged)
    Q_PROPERTY(bool showsBiometricButton READ showsBiometricButton NOTIFY policyChanged)
    Q_PROPERTY(QString biometricTitle READ biometricTitle NOTIFY policyChanged)
    Q_PROPERTY(bool biometricUsesFace READ biometricUsesFace NOTIFY policyChanged)
    Q_PROPERTY(QString policyNotice READ policyNotice NOTIFY policyChanged)
    Q_PROPERTY(bool focusesPasswordField READ focusesPasswordField NOTIFY policyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int shakeCount READ shakeCount NOTIFY shake)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(QString confirmationPlaceholder READ confirmationPlaceholder CONSTANT)
    Q_PROPERTY(QString lengthHint READ lengthHint CONSTANT)
    Q_PROPERTY(QString recoveryWarning READ recoveryWarning CONSTANT)
    Q_PROPERTY(QString dividerText READ dividerText CONSTANT)
    Q_PROPERTY(QString syncFolderTitle READ syncFolderTitle CONSTANT)

public:
    enum Form { Create, Unlock };
    Q_ENUM(Form)

    using StoreViewModel::StoreViewModel;
    ~LockViewModel() override;

    [[nodiscard]] Form form() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString submitTitle() const;
    /// The create form also offers "Use a Sync Folder…", for a second computer.
    [[nodiscard]] bool offersSyncFolder() const { return form() == Create; }

    [[nodiscard]] const QString& password() const { return password_; }
    void setPassword(const QString& password);
    [[nodiscard]] const QString& confirmation() const { return confirmation_; }
    void setConfirmation(const QString& confirmation);
    /// Create: at least 10 characters as the user sees them and a matching confirmation.
    /// Unlock: any password.
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool working() const { return working_; }
    /// The busy indicator: only once a create or unlock has run for kProgressDelay. Most end
    /// sooner, and an indicator drawn meanwhile would take processor time from the key
    /// derivation on machines that draw without a graphics card.
    [[nodiscard]] bool showsProgress() const { return showsProgress_; }
    static constexpr std::chrono::milliseconds kProgressDelay{400};
    /// Tests move time by hand.
    void setScheduler(Scheduler& scheduler) { scheduler_ = &scheduler; }
    [[nodiscard]] int strength() const;
    [[nodiscard]] QColor strengthColor() const;

    /// Biometric unlock is offered in the locked phase when the unlock policy allows it;
    /// otherwise the policy's notice, if any, is shown there.
    [[nodiscard]] bool showsBiometricButton() const { return biometricAvailable_; }
    [[nodiscard]] QString biometricTitle() const;
    [[nodiscard]] bool biometricUsesFace() const;
    [[nodiscard]] QString policyNotice() const { return policyNotice_; }
    /// The password field takes the focus when the screen is shown unless the biometric
    /// button is offered.
    [[nodiscard]] bool focusesPasswordField() const { return !biometricAvailable_; }

    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] int shakeCount() const { return shakeCount_; }

    [[nodiscard]] static QString passwordPlaceholder();
    [[nodiscard]] static QString confirmationPlaceholder();
    [[nodiscard]] static QString lengthHint();
    [[nodiscard]] static QString recoveryWarning();
    [[nodiscard]] static QString dividerText();
    [[nodiscard]] static QString syncFolderTitle();

    /// The button or Return: ignored unless canSubmit and not working.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void unlockWithBiometrics();
    /// The folder the folder chooser returned (a file URL).
    Q_INVOKABLE void chooseSyncFolder(const QUrl& folder);
    /// Reads the unlock policy again (the screen is shown, the phase changed).
    Q_INVOKABLE void refreshPolicy();

signals:
    void formChanged();
    void passwordChanged();
    void canSubmitChanged();
    void workingChanged();
    void showsProgressChanged();
    void policyChanged();
    void errorMessageChanged();
    /// A create or unlock failed: the field was cleared and the screen shakes.
    void shake();

protected:
    void storeAttached() override;

private:
    QCoro::Task<> runSubmit();
    QCoro::Task<> runChooseSyncFolder(std::filesystem::path folder);
    void setWorking(bool working);
    void failed();

    QString password_;
    QString confirmation_;
    bool working_ = false;
    bool showsProgress_ = false;
    Scheduler* scheduler_ = &mainThreadScheduler();
    Scheduler::Token progressTimer_ = 0;
    bool biometricAvailable_ = false;
    BiometryType biometryType_ = BiometryType::none;
    QString policyNotice_;
    int shakeCount_ = 0;
};

} // namespace tallowin
