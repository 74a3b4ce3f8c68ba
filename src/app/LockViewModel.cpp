// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LockViewModel.h"

#include "app/PasswordStrengthColor.h"
#include "core/PasswordPolicy.h"
#include "core/PasswordStrength.h"

#include <QPointer>
#include <openssl/crypto.h>

namespace tallowin {

namespace {

/// Overwrites the characters before the text is dropped.
void wipe(QString& text) {
    // An empty string has no characters to overwrite.
    if (!text.isEmpty()) {
        // Detaching gives this string its own buffer, so the cleanse cannot overwrite the
        // characters of other QStrings sharing the same data.
        text.detach();
        // The byte count is characters times sizeof(QChar), e.g. 12 characters give 24 bytes.
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// Overwrites the bytes in place before clear() sets the size to zero.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace

// Cancelling the pending progress timer keeps its callback, which captures this, from running
// after destruction.
LockViewModel::~LockViewModel() {
    scheduler_->cancel(progressTimer_);
    wipe(password_);
    wipe(confirmation_);
}

void LockViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        // A phase change can switch between the create and unlock forms, change the canSubmit rule
        // and change the biometric policy, so all three are refreshed.
        connect(vault, &VaultStore::phaseChanged, this, [this] {
            emit formChanged();
            emit canSubmitChanged();
            refreshPolicy();
        });
        connect(vault, &VaultStore::storeChanged, this, &LockViewModel::formChanged);
        connect(vault, &VaultStore::errorMessageChanged, this, &LockViewModel::errorMessageChanged);
    }
    // Emitted once on attach so bindings read their values from the new store.
    emit formChanged();
    emit canSubmitChanged();
    emit errorMessageChanged();
    refreshPolicy();
}

LockViewModel::Form LockViewModel::form() const {
    const VaultStore* vault = store();
    // Only the setup phase made with false gives the create form; setup made with true and every
    // other phase give Unlock.
    if (vault && vault->phase() == Phase::makeSetup(false)) {
        return Create;
    }
    return Unlock;
}

QString LockViewModel::title() const {
    const VaultStore* vault = store();
    if (form() == Create) {
        return QStringLiteral("Create a master password");
    }
    if (vault && vault->phase() == Phase::makeSetup(true)) {
        return QStringLiteral("Welcome back");
    }
    return QStringLiteral("Unlock your vault");
}

QString LockViewModel::subtitle() const {
    const VaultStore* vault = store();
    if (form() == Create) {
        return vault && vault->usesCloud()
                   ? QStringLiteral("It encrypts your codes on this device before anything is "
                                    "saved to iCloud Drive.")
                   : QStringLiteral(
                         "iCloud Drive is off, so your codes will stay on this device for now.");
    }
    if (vault && vault->phase() == Phase::makeSetup(true)) {
        return QStringLiteral("Your vault is already in iCloud Drive. Enter its master password "
                              "to use it on this device.");
    }
    return QStringLiteral("Your codes are encrypted with your master password.");
}

QString LockViewModel::submitTitle() const {
    return form() == Create ? QStringLiteral("Create Vault") : QStringLiteral("Unlock");
}

void LockViewModel::setPassword(const QString& password) {
    // An equal value returns without wiping or emitting.
    if (password_ == password) {
        return;
    }
    // The old text is overwritten before the new one replaces it.
    wipe(password_);
    password_ = password;
    emit passwordChanged();
    emit canSubmitChanged();
}

void LockViewModel::setConfirmation(const QString& confirmation) {
    if (confirmation_ == confirmation) {
        return;
    }
    wipe(confirmation_);
    confirmation_ = confirmation;
    // passwordChanged is the notify signal for both fields and for strength, so the confirmation
    // emits it too.
    emit passwordChanged();
    emit canSubmitChanged();
}

bool LockViewModel::canSubmit() const {
    if (!store()) {
        return false;
    }
    if (form() == Create) {
        // characterCount works on a std::string copy, which is wiped right after use.
        std::string text = password_.toStdString();
        const bool longEnough = characterCount(text) >= kMinimumNewPasswordLength;
        wipe(text);
        // E.g. "correcthorse" (12 characters) with the same confirmation passes; nine characters,
        // or a confirmation differing in one character, does not.
        return longEnough && confirmation_ == password_;
    }
    // Unlock only needs a non-empty password.
    return !password_.isEmpty();
}

int LockViewModel::strength() const {
    // Same copy-and-wipe as canSubmit, since passwordStrength takes a std::string.
    std::string text = password_.toStdString();
    const int score = passwordStrength(text);
    wipe(text);
    return score;
}

QColor LockViewModel::strengthColor() const {
    return passwordStrengthColor(strength());
}

QString LockViewModel::biometricTitle() const {
    // The name is a string_view, so its data and size are passed rather than a terminated C
    // string.
    const std::string_view name = biometryName(biometryType_);
    return QStringLiteral("Unlock with ") +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

bool LockViewModel::biometricUsesFace() const {
    return biometryType_ == BiometryType::faceID;
}

QString LockViewModel::errorMessage() const {
    const VaultStore* vault = store();
    // No store or no message gives an empty string.
    if (!vault || !vault->errorMessage()) {
        return {};
    }
    return QString::fromStdString(*vault->errorMessage());
}

QString LockViewModel::passwordPlaceholder() {
    return QStringLiteral("Master password");
}

QString LockViewModel::confirmationPlaceholder() {
    return QStringLiteral("Confirm master password");
}

QString LockViewModel::lengthHint() {
    return QStringLiteral("At least 10 characters");
}

QString LockViewModel::recoveryWarning() {
    return QStringLiteral("This password can't be recovered or reset. Store it somewhere safe, "
                          "such as a password manager.");
}

QString LockViewModel::dividerText() {
    return QStringLiteral("or enter your master password");
}

QString LockViewModel::syncFolderTitle() {
    return QStringLiteral("Use a Sync Folder…");
}

void LockViewModel::refreshPolicy() {
    VaultStore* vault = store();
    // Biometric unlock is considered only in the locked phase; any other phase or no store gives
    // false.
    const bool locked = vault && vault->phase().kind == Phase::locked;
    const bool available = locked && vault->canUseBiometricUnlock();
    const BiometryType type = vault ? vault->biometryType() : BiometryType::none;
    QString notice;
    // A notice is shown only when locked, biometric unlock is unavailable and the store has a
    // hint.
    if (locked && !available) {
        if (const std::optional<std::string> hint = vault->biometricUnlockHint()) {
            notice = QString::fromStdString(*hint);
        }
    }
    // policyChanged is emitted only if availability, biometry type or notice actually changed.
    if (available == biometricAvailable_ && type == biometryType_ && notice == policyNotice_) {
        return;
    }
    biometricAvailable_ = available;
    biometryType_ = type;
    policyNotice_ = notice;
    emit policyChanged();
}

void LockViewModel::setWorking(bool working) {
    if (working_ == working) {
        return;
    }
    working_ = working;
    emit workingChanged();
    // Any earlier timer is cancelled on every flip, so a timer from a previous submit cannot show
    // the indicator later.
    scheduler_->cancel(progressTimer_);
    progressTimer_ = 0;
    if (working) {
        // Example: an unlock that ends after 250 ms never shows the indicator, because
        // setWorking(false) cancels the 400 ms timer first.
        progressTimer_ = scheduler_->schedule(kProgressDelay, [this] {
            progressTimer_ = 0;
            showsProgress_ = true;
            emit showsProgressChanged();
        });
    } else if (showsProgress_) {
        showsProgress_ = false;
        emit showsProgressChanged();
    }
}

void LockViewModel::failed() {
    setPassword(QString());
    // The counter goes up on each failure, so shakeCount, notified by shake, has a new value every
    // time.
    ++shakeCount_;
    emit shake();
}

void LockViewModel::submit() {
    // Submits while one is running are ignored.
    if (!canSubmit() || working_) {
        return;
    }
    QCoro::Task<> task = runSubmit();
}

QCoro::Task<> LockViewModel::runSubmit() {
    QPointer<LockViewModel> self(this);
    // store() is non-null here because canSubmit() checked it; the QPointer detects it going away
    // during the await.
    QPointer<VaultStore> vault(store());
    setWorking(true);
    // The previous error is cleared before the new attempt.
    vault->setErrorMessage(std::nullopt);
    // The password is copied before awaiting, so edits to the field meanwhile do not change what
    // is submitted.
    std::string password = password_.toStdString();
    bool succeeded = false;
    if (form() == Create) {
        QCoro::Task<> creating = vault->createVault(password);
        co_await creating;
        // Creation counts as success only if the store still exists and is unlocked afterwards.
        succeeded = vault && vault->phase().kind == Phase::unlocked;
    } else {
        QCoro::Task<bool> unlocking = vault->unlock(password);
        succeeded = co_await unlocking;
    }
    // The copy is wiped before the destroyed-model check, so it is wiped in either case.
    wipe(password);
    // If the model was destroyed during the await, no member is touched.
    if (!self) {
        co_return;
    }
    // On failure the field is cleared and the screen shakes before working ends.
    if (!succeeded) {
        failed();
    }
    setWorking(false);
}

void LockViewModel::unlockWithBiometrics() {
    // Ignored without a store, when biometric unlock is not offered or while a submit runs; this
    // path does not set working.
    if (VaultStore* vault = store(); vault && biometricAvailable_ && !working_) {
        QCoro::Task<> task = vault->unlockWithBiometrics();
    }
}

void LockViewModel::chooseSyncFolder(const QUrl& folder) {
    // Only local file URLs are accepted; any other URL is ignored.
    if (!store() || working_ || !folder.isLocalFile()) {
        return;
    }
    QCoro::Task<> task = runChooseSyncFolder(folder.toLocalFile().toStdString());
}

QCoro::Task<> LockViewModel::runChooseSyncFolder(std::filesystem::path folder) {
    QPointer<VaultStore> vault(store());
    vault->setErrorMessage(std::nullopt);
    try {
        QCoro::Task<std::filesystem::path> choosing = vault->chooseSyncFolder(std::move(folder));
        co_await choosing;
    } catch (const SyncFolderError& error) {
        if (vault) {
            vault->setErrorMessage(std::string(error.what()));
        }
    }
}

} // namespace tallowin
