// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/SettingsViewModel.h"
#include "app/StoreViewModel.h"

#include <QColor>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace tallowin {

/// The password of an encrypted backup: asked twice, at least 10 characters. "Export" makes
/// the backup away from the window and hands it to the settings sheet, which saves it.
class BackupPasswordSheetViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tallowin::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY
                   settingsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY passwordChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(int strength READ strength NOTIFY passwordChanged)
    Q_PROPERTY(QColor strengthColor READ strengthColor NOTIFY passwordChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(QString confirmationPlaceholder READ confirmationPlaceholder CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString exportTitle READ exportTitle CONSTANT)

public:
    using StoreViewModel::StoreViewModel;
    ~BackupPasswordSheetViewModel() override;

    [[nodiscard]] SettingsViewModel* settings() const { return settings_; }
    void setSettings(SettingsViewModel* settings);
    [[nodiscard]] const QString& password() const { return password_; }
    void setPassword(const QString& password);
    [[nodiscard]] const QString& confirmation() const { return confirmation_; }
    void setConfirmation(const QString& confirmation);
    /// At least 10 characters as the user sees them, equal to the confirmation, and nothing
    /// running.
    [[nodiscard]] bool canExport() const;
    [[nodiscard]] bool working() const { return working_; }
    [[nodiscard]] QString error() const { return error_; }
    [[nodiscard]] int strength() const;
    [[nodiscard]] QColor strengthColor() const;

    /// "Export": ignored unless canExport.
    Q_INVOKABLE void exportBackup();
    /// "Cancel".
    Q_INVOKABLE void cancel();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString message();
    [[nodiscard]] static QString passwordPlaceholder();
    [[nodiscard]] static QString confirmationPlaceholder();
    [[nodiscard]] static QString cancelTitle();
    [[nodiscard]] static QString exportTitle();

signals:
    void settingsChanged();
    void passwordChanged();
    void stateChanged();
    /// The sheet closes (the backup was handed on, or "Cancel").
    void finished();

private:
    QCoro::Task<> runExport();
    void clearFields();

    QPointer<SettingsViewModel> settings_;
    QString password_;
    QString confirmation_;
    bool working_ = false;
    QString error_;
};

} // namespace tallowin
