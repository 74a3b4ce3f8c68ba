// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QString>
#include <QTimer>
#include <QUrl>

#ifndef Q_MOC_RUN
#include "core/Bytes.h"

#include <QCoroTask>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#endif

namespace tallowin {

class FileManager;

/// The settings sheet: sync (where, status, "Sync Now", the vault shown in the file manager,
/// the sync folder), the service-icon preference, locking, the exports with their save step,
/// and the version and account count. The export sheets hand their bytes here; the screen
/// then asks the user where to save them.
class SettingsViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString syncLocation READ syncLocation NOTIFY syncChanged)
    Q_PROPERTY(bool usesCloud READ usesCloud NOTIFY syncChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncChanged)
    Q_PROPERTY(QString syncStatusText READ syncStatusText NOTIFY syncChanged)
    Q_PROPERTY(QString syncFolder READ syncFolder NOTIFY syncChanged)
    Q_PROPERTY(QString syncFolderText READ syncFolderText NOTIFY syncChanged)
    Q_PROPERTY(QUrl syncFolderUrl READ syncFolderUrl NOTIFY syncChanged)
    Q_PROPERTY(QString syncFolderError READ syncFolderError NOTIFY syncFolderErrorChanged)
    Q_PROPERTY(bool changingSyncFolder READ changingSyncFolder NOTIFY syncFolderErrorChanged)
    Q_PROPERTY(bool showServiceIcons READ showServiceIcons WRITE setShowServiceIcons NOTIFY
                   showServiceIconsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(int accountCount READ accountCount NOTIFY accountsChanged)
    Q_PROPERTY(bool hasExport READ hasExport NOTIFY exportChanged)
    Q_PROPERTY(bool savingExport READ savingExport NOTIFY exportChanged)
    Q_PROPERTY(QString exportName READ exportName NOTIFY exportChanged)
    Q_PROPERTY(QUrl exportFolder READ exportFolder NOTIFY exportChanged)
    Q_PROPERTY(QUrl exportFile READ exportFile NOTIFY exportChanged)
    Q_PROPERTY(QString exportTitle READ exportTitle NOTIFY exportChanged)
    Q_PROPERTY(QString result READ result NOTIFY resultChanged)
    // Fixed texts.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString syncTitle READ syncTitle CONSTANT)
    Q_PROPERTY(QString syncNowTitle READ syncNowTitle CONSTANT)
    Q_PROPERTY(QString showVaultTitle READ showVaultTitle CONSTANT)
    Q_PROPERTY(QString syncFolderTitle READ syncFolderTitle CONSTANT)
    Q_PROPERTY(QString turnOffSyncFolderTitle READ turnOffSyncFolderTitle CONSTANT)
    Q_PROPERTY(QString appearanceTitle READ appearanceTitle CONSTANT)
    Q_PROPERTY(QString serviceIconsTitle READ serviceIconsTitle CONSTANT)
    Q_PROPERTY(QString serviceIconsNote READ serviceIconsNote CONSTANT)
    Q_PROPERTY(QString securityTitle READ securityTitle CONSTANT)
    Q_PROPERTY(QString changePasswordTitle READ changePasswordTitle CONSTANT)
    Q_PROPERTY(QString lockNowTitle READ lockNowTitle CONSTANT)
    Q_PROPERTY(QString backupTitle READ backupTitle CONSTANT)
    Q_PROPERTY(QString exportBackupTitle READ exportBackupTitle CONSTANT)
    Q_PROPERTY(QString exportLinksTitle READ exportLinksTitle CONSTANT)
    Q_PROPERTY(QString backupNote READ backupNote CONSTANT)
    Q_PROPERTY(QString historyTitle READ historyTitle CONSTANT)
    Q_PROPERTY(QString recentlyDeletedTitle READ recentlyDeletedTitle CONSTANT)
    Q_PROPERTY(QString browserExtensionsTitle READ browserExtensionsTitle CONSTANT)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString accountsTitle READ accountsTitle CONSTANT)
    Q_PROPERTY(QString doneTitle READ doneTitle CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)

public:
    /// What an export holds, and so how it is saved.
    enum class ExportKind { backup, setupLinks };

    explicit SettingsViewModel(QObject* parent = nullptr);
    ~SettingsViewModel() override;

    /// Tests: the file manager that "Show Vault in Finder" asks. Must outlive the view-model.
    void setFileManager(FileManager& fileManager) { fileManager_ = &fileManager; }

    [[nodiscard]] QString syncLocation() const;
    [[nodiscard]] bool usesCloud() const;
    [[nodiscard]] bool syncing() const;
    /// The status line; empty while a sync runs (a progress indicator stands there).
    [[nodiscard]] QString syncStatusText() const;
    /// The chosen sync folder; empty when there is none.
    [[nodiscard]] QString syncFolder() const;
    /// The chosen sync folder, or "Off".
    [[nodiscard]] QString syncFolderText() const;
    /// Where the folder chooser opens: the sync folder, else the home folder.
    [[nodiscard]] QUrl syncFolderUrl() const;
    [[nodiscard]] QString syncFolderError() const { return syncFolderError_; }
    [[nodiscard]] bool changingSyncFolder() const { return changingSyncFolder_; }

    /// The shared setting "showServiceIcons"; absent (or not a Boolean) counts as on.
    [[nodiscard]] bool showServiceIcons() const;
    void setShowServiceIcons(bool show);

    /// The application's version string.
    [[nodiscard]] static QString versionText();
    [[nodiscard]] int accountCount() const;

    /// An export waits to be saved.
    [[nodiscard]] bool hasExport() const { return exportDocument_.has_value(); }
    [[nodiscard]] bool savingExport() const { return saving_; }
    /// The default file name of the waiting export.
    [[nodiscard]] QString exportName() const { return exportName_; }
    /// Where the save dialog opens: Documents when it exists, else the home folder.
    [[nodiscard]] QUrl exportFolder() const;
    /// exportFolder with exportName in it.
    [[nodiscard]] QUrl exportFile() const;
    /// The save dialog's title.
    [[nodiscard]] QString exportTitle() const;
    /// The result of the last save: "Exported 3 accounts." or what went wrong.
    [[nodiscard]] QString result() const { return result_; }

    /// An encrypted backup of `accounts` accounts to save ("Tallowin Backup " + the date).
    void offerBackup(Bytes data, int accounts);
    /// The setup links of `accounts` accounts to save as plain text ("Tallowin Setup Links");
    /// the text is wiped here.
    void offerSetupLinks(std::string& text, int accounts);
    [[nodiscard]] std::optional<ExportKind> exportKind() const { return exportKind_; }

    Q_INVOKABLE void syncNow();
    /// "Show Vault in Finder": the vault file selected in its folder (the sync folder's
    /// Documents when it is in use, else the shared directory).
    Q_INVOKABLE void showVaultInFileManager();
    /// The folder the folder chooser returned (a file URL).
    Q_INVOKABLE void chooseSyncFolder(const QUrl& folder);
    Q_INVOKABLE void turnOffSyncFolder();
    /// "Lock Now": locks and ends the unlock session.
    Q_INVOKABLE void lockNow();
    /// Writes the waiting export to `file` (from the save dialog) with mode 0600.
    Q_INVOKABLE void saveExport(const QUrl& file);
    /// The save dialog was cancelled: the export is dropped.
    Q_INVOKABLE void discardExport();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString syncTitle();
    [[nodiscard]] static QString syncNowTitle();
    [[nodiscard]] static QString showVaultTitle();
    [[nodiscard]] static QString syncFolderTitle();
    [[nodiscard]] static QString turnOffSyncFolderTitle();
    [[nodiscard]] static QString appearanceTitle();
    [[nodiscard]] static QString serviceIconsTitle();
    [[nodiscard]] static QString serviceIconsNote();
    [[nodiscard]] static QString securityTitle();
    [[nodiscard]] static QString changePasswordTitle();
    [[nodiscard]] static QString lockNowTitle();
    [[nodiscard]] static QString backupTitle();
    [[nodiscard]] static QString exportBackupTitle();
    [[nodiscard]] static QString exportLinksTitle();
    [[nodiscard]] static QString backupNote();
    [[nodiscard]] static QString historyTitle();
    [[nodiscard]] static QString recentlyDeletedTitle();
    [[nodiscard]] static QString browserExtensionsTitle();
    [[nodiscard]] static QString versionTitle();
    [[nodiscard]] static QString accountsTitle();
    [[nodiscard]] static QString doneTitle();
    [[nodiscard]] static QString saveTitle();

signals:
    void syncChanged();
    void syncFolderErrorChanged();
    void showServiceIconsChanged();
    void accountsChanged();
    void exportChanged();
    void resultChanged();
    /// An export is ready: the screen shows the save dialog.
    void exportReady();
    /// "Show Service Icons" was turned off: the icon cache is to be cleared.
    void serviceIconsTurnedOff();
    /// "Show Service Icons" was turned on: icons are to be fetched for the live accounts.
    void serviceIconsTurnedOn();

protected:
    void storeAttached() override;

private:
    void offer(Bytes data, int accounts, ExportKind kind, std::string name);
    void dropExport();
    void setResult(const QString& result);
    void setSyncFolderError(const QString& error);
    QCoro::Task<> runSave(std::filesystem::path file);
    QCoro::Task<> runChooseSyncFolder(std::filesystem::path folder);
    QCoro::Task<> runTurnOffSyncFolder();

    FileManager* fileManager_;
    std::unique_ptr<FileManager> ownFileManager_;
    QTimer relativeTimeRefresh_;
    std::optional<Bytes> exportDocument_;
    std::optional<ExportKind> exportKind_;
    QString exportName_;
    int exportedAccounts_ = 0;
    bool saving_ = false;
    QString result_;
    QString syncFolderError_;
    bool changingSyncFolder_ = false;
};

} // namespace tallowin
