// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/SettingsViewModel.h"
#include "app/StoreViewModel.h"

#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace tallowin {

/// The setup-links export: a warning, then the master password ("Confirm it's you."). A right
/// password hands the links of the live accounts to the settings sheet, which saves them.
class PlainExportSheetViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tallowin::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY
                   settingsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString warning READ warning CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString exportTitle READ exportTitle CONSTANT)

public:
    using StoreViewModel::StoreViewModel;
    ~PlainExportSheetViewModel() override;

    [[nodiscard]] SettingsViewModel* settings() const { return settings_; }
    void setSettings(SettingsViewModel* settings);
    [[nodiscard]] const QString& password() const { return password_; }
    void setPassword(const QString& password);
    /// A password is typed and nothing is running.
    [[nodiscard]] bool canExport() const;
    [[nodiscard]] bool working() const { return working_; }
    [[nodiscard]] QString error() const { return error_; }

    /// "Export": checks the master password first.
    Q_INVOKABLE void exportLinks();
    Q_INVOKABLE void cancel();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString warning();
    [[nodiscard]] static QString prompt();
    [[nodiscard]] static QString passwordPlaceholder();
    [[nodiscard]] static QString cancelTitle();
    [[nodiscard]] static QString exportTitle();

signals:
    void settingsChanged();
    void passwordChanged();
    void stateChanged();
    /// The sheet closes (the links were handed on, or "Cancel").
    void finished();

private:
    QCoro::Task<> runExport();

    QPointer<SettingsViewModel> settings_;
    QString password_;
    bool working_ = false;
    QString error_;
};

} // namespace tallowin
