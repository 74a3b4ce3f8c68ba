// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsViewModel.h"

#include "app/desktop/FreedesktopFileManager.h"
#include "cli/ResultTexts.h"
#include "core/FileIO.h"
#include "core/SharedDefaults.h"
#include "vault/DefaultEnvironment.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <openssl/crypto.h>

namespace tallowin {

namespace {

// This is the key in the shared defaults. When the key is absent, showServiceIcons counts the
// setting as on.
constexpr std::string_view kShowServiceIconsKey = "showServiceIcons";
constexpr std::string_view kSetupLinksName = "Tallowin Setup Links";
/// "Synced 2 minutes ago" is brought up to date this often while the sheet shows.
constexpr std::chrono::seconds kRelativeTimeRefresh{30};

// OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop. clear then leaves the
// buffer empty, so no export bytes outlive their use.
void wipe(Bytes& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

// native() gives the platform's path string, and fromStdString reads it as UTF-8.
QString fromPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.native());
}

} // namespace

// fileManager_ stays null until a test injects one or showVaultInFileManager first needs one.
SettingsViewModel::SettingsViewModel(QObject* parent)
    : StoreViewModel(parent), fileManager_(nullptr) {
    // The timer re-emits syncChanged every 30 seconds for the object's whole life, so relative
    // wording such as "2 minutes ago" is recomputed without any store event.
    relativeTimeRefresh_.setInterval(kRelativeTimeRefresh);
    connect(&relativeTimeRefresh_, &QTimer::timeout, this, &SettingsViewModel::syncChanged);
    relativeTimeRefresh_.start();
}

SettingsViewModel::~SettingsViewModel() {
    dropExport();
}

// Three store signals all feed syncChanged, and accountsChanged is forwarded as it is. The closing
// emits make the screen reread every value from the new store. With no store they still fire, and
// the getters fall back to their defaults.
void SettingsViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        for (const auto signal : {&VaultStore::syncStatusChanged, &VaultStore::lastSyncedChanged,
                                  &VaultStore::storeChanged}) {
            connect(vault, signal, this, &SettingsViewModel::syncChanged);
        }
        connect(vault, &VaultStore::accountsChanged, this, &SettingsViewModel::accountsChanged);
    }
    emit syncChanged();
    emit accountsChanged();
    emit showServiceIconsChanged();
}

// Sync ------------------------------------------------------------------------------------

QString SettingsViewModel::syncLocation() const {
    return usesCloud() ? QStringLiteral("iCloud Drive") : QStringLiteral("This device only");
}

bool SettingsViewModel::usesCloud() const {
    const VaultStore* vault = store();
    return vault && vault->usesCloud();
}

bool SettingsViewModel::syncing() const {
    const VaultStore* vault = store();
    return vault && vault->syncStatus().kind == SyncStatus::syncing;
}

// The line is empty with no store or while syncing. Otherwise the store's own clock supplies
// "now", so the wording agrees with the store's sync dates.
QString SettingsViewModel::syncStatusText() const {
    const VaultStore* vault = store();
    if (!vault || syncing()) {
        return {};
    }
    return QString::fromStdString(syncStatusLine(vault->syncStatus(), vault->lastSynced(),
                                                 vault->isWaitingForCloud(), vault->clock().now()));
}

QString SettingsViewModel::syncFolder() const {
    const VaultStore* vault = store();
    if (!vault) {
        return {};
    }
    const std::optional<std::filesystem::path> folder = syncFolderSetting(vault->defaults());
    return folder ? fromPath(*folder) : QString();
}

QString SettingsViewModel::syncFolderText() const {
    const QString folder = syncFolder();
    return folder.isEmpty() ? QStringLiteral("Off") : folder;
}

QUrl SettingsViewModel::syncFolderUrl() const {
    const QString folder = syncFolder();
    // With no sync folder, the chooser starts in the home folder.
    return QUrl::fromLocalFile(folder.isEmpty() ? QDir::homePath() : folder);
}

void SettingsViewModel::syncNow() {
    if (VaultStore* vault = store()) {
        vault->startSync();
    }
}

void SettingsViewModel::showVaultInFileManager() {
    VaultStore* vault = store();
    if (!vault) {
        return;
    }
    // The file manager is created lazily unless a test supplied one. ownFileManager_ owns a
    // created one, and fileManager_ points at whichever is in use.
    if (!fileManager_) {
        ownFileManager_ = std::make_unique<FreedesktopFileManager>();
        fileManager_ = ownFileManager_.get();
    }
    fileManager_->showItem(vault->storage().vaultFolder() / kVaultFileName);
}

void SettingsViewModel::chooseSyncFolder(const QUrl& folder) {
    // Only one folder change runs at a time. A URL that is not a local file is ignored without a
    // message.
    if (!store() || changingSyncFolder_ || !folder.isLocalFile()) {
        return;
    }
    // The coroutine reports through syncFolderError and syncChanged, not through this call.
    QCoro::Task<> task = runChooseSyncFolder(folder.toLocalFile().toStdString());
}

QCoro::Task<> SettingsViewModel::runChooseSyncFolder(std::filesystem::path folder) {
    // These watch for destruction while the store works. self is checked after the co_await so
    // that no member of a destroyed view-model is touched.
    QPointer<SettingsViewModel> self(this);
    QPointer<VaultStore> vault(store());
    // changingSyncFolder has no signal of its own. setSyncFolderError, called next, emits
    // syncFolderErrorChanged, which also notifies it.
    changingSyncFolder_ = true;
    setSyncFolderError({});
    QString error;
    try {
        QCoro::Task<std::filesystem::path> choosing = vault->chooseSyncFolder(std::move(folder));
        co_await choosing;
    } catch (const SyncFolderError& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!self) {
        co_return;
    }
    changingSyncFolder_ = false;
    // An empty error clears an earlier message. syncChanged then makes the folder texts reread the
    // new setting.
    setSyncFolderError(error);
    emit syncChanged();
}

void SettingsViewModel::turnOffSyncFolder() {
    if (!store() || changingSyncFolder_) {
        return;
    }
    QCoro::Task<> task = runTurnOffSyncFolder();
}

// This follows the same steps as runChooseSyncFolder: set the flag, clear the error, await the
// store, then check self before touching members.
QCoro::Task<> SettingsViewModel::runTurnOffSyncFolder() {
    QPointer<SettingsViewModel> self(this);
    QPointer<VaultStore> vault(store());
    changingSyncFolder_ = true;
    setSyncFolderError({});
    QString error;
    try {
        QCoro::Task<> turningOff = vault->turnOffSyncFolder();
        co_await turningOff;
    } catch (const SyncFolderError& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!self) {
        co_return;
    }
    changingSyncFolder_ = false;
    setSyncFolderError(error);
    emit syncChanged();
}

// This emits even when the text is unchanged, because the signal also carries changes to
// changingSyncFolder.
void SettingsViewModel::setSyncFolderError(const QString& error) {
    syncFolderError_ = error;
    emit syncFolderErrorChanged();
}

// Appearance, security ----------------------------------------------------------------------

bool SettingsViewModel::showServiceIcons() const {
    const VaultStore* vault = store();
    // With no store, or when the key is missing, the answer is true.
    return !vault || vault->defaults().boolean(kShowServiceIconsKey).value_or(true);
}

void SettingsViewModel::setShowServiceIcons(bool show) {
    VaultStore* vault = store();
    // The check compares against the effective value. Turning the setting on while the key is
    // absent writes nothing and emits nothing.
    if (!vault || show == showServiceIcons()) {
        return;
    }
    (void)vault->defaults().setBoolean(kShowServiceIconsKey, show); // best effort
    emit showServiceIconsChanged();
    // Listeners clear the icon cache when the setting goes off and fetch icons when it comes on.
    if (show) {
        emit serviceIconsTurnedOn();
    } else {
        emit serviceIconsTurnedOff();
    }
}

void SettingsViewModel::lockNow() {
    if (VaultStore* vault = store()) {
        vault->lock(true);
    }
}

QString SettingsViewModel::versionText() {
    return QCoreApplication::applicationVersion();
}

int SettingsViewModel::accountCount() const {
    const VaultStore* vault = store();
    return vault ? static_cast<int>(vault->accounts().size()) : 0;
}

// Exports ---------------------------------------------------------------------------------

void SettingsViewModel::offerBackup(Bytes data, int accounts) {
    const VaultStore* vault = store();
    // Without a store, the system clock dates the backup's name.
    const Date now = vault ? vault->clock().now() : systemClock().now();
    offer(std::move(data), accounts, ExportKind::backup, VaultStore::defaultBackupName(now));
}

// The text is copied into Bytes, then the caller's string is wiped in place. The offered bytes are
// left as the only copy.
void SettingsViewModel::offerSetupLinks(std::string& text, int accounts) {
    Bytes data(text.begin(), text.end());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    offer(std::move(data), accounts, ExportKind::setupLinks, std::string(kSetupLinksName));
}

void SettingsViewModel::offer(Bytes data, int accounts, ExportKind kind, std::string name) {
    // While a save runs, the new bytes are wiped and refused rather than replacing the document
    // being written.
    if (saving_) {
        Bytes dropped = std::move(data);
        wipe(dropped);
        return; // one export at a time
    }
    // An earlier unsaved export is wiped before the new one takes its place.
    dropExport();
    exportDocument_ = std::move(data);
    exportKind_ = kind;
    exportName_ = QString::fromStdString(name);
    exportedAccounts_ = accounts;
    // Clearing the result keeps the last save's message from standing beside a new export.
    setResult({});
    emit exportChanged();
    // exportReady comes after exportChanged, so the save dialog opens with the new name and title
    // already set.
    emit exportReady();
}

QUrl SettingsViewModel::exportFolder() const {
    // The Documents location may be empty or may not exist. In either case the dialog opens in the
    // home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) {
        return QUrl::fromLocalFile(documents);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

QUrl SettingsViewModel::exportFile() const {
    return QUrl::fromLocalFile(exportFolder().toLocalFile() + QLatin1Char('/') + exportName_);
}

QString SettingsViewModel::exportTitle() const {
    return exportKind_ == ExportKind::setupLinks ? QStringLiteral("Export Setup Links")
                                                 : QStringLiteral("Export Encrypted Backup");
}

QString SettingsViewModel::saveTitle() {
    return QStringLiteral("Save");
}

void SettingsViewModel::saveExport(const QUrl& file) {
    // Nothing happens without a waiting export or while a save runs.
    if (!exportDocument_ || saving_) {
        return;
    }
    // A non-local URL drops the export, and the result names the URL.
    if (!file.isLocalFile()) {
        dropExport();
        setResult(file.toDisplayString() + QStringLiteral(": not a file on this computer"));
        return;
    }
    QCoro::Task<> task = runSave(file.toLocalFile().toStdString());
}

QCoro::Task<> SettingsViewModel::runSave(std::filesystem::path file) {
    QPointer<SettingsViewModel> self(this);
    // While saving_ is true, offer, discardExport and another saveExport all refuse to act until
    // the write ends.
    saving_ = true;
    emit exportChanged();
    // Written away from the window: the folder may be on a slow or hung mount.
    const QFuture<std::error_code> writing =
        QtConcurrent::run([file, data = *exportDocument_]() mutable {
            const std::error_code error = writeFileAtomically(file, data, kPrivateFileMode);
            wipe(data);
            return error;
        });
    const std::error_code error = co_await writing;
    // If the view-model was destroyed during the write, its destructor has already wiped the
    // export, so nothing more is done here.
    if (!self) {
        co_return;
    }
    saving_ = false;
    // The count is read first, because dropExport resets it to 0.
    const int exported = exportedAccounts_;
    dropExport();
    // A failure reads as the file name and the system message, such as "Backup: Permission
    // denied". Success uses exportResultText for the count.
    setResult(error ? fromPath(file.filename()) + QStringLiteral(": ") +
                          QString::fromStdString(error.message())
                    : QString::fromStdString(exportResultText(exported)));
}

void SettingsViewModel::discardExport() {
    // A cancel during a save is ignored. The save drops the export itself when it ends.
    if (!saving_) {
        dropExport();
    }
}

void SettingsViewModel::dropExport() {
    if (exportDocument_) {
        wipe(*exportDocument_);
    }
    // exportChanged fires only when an export was actually held, so the destructor and offer on an
    // empty state emit nothing.
    const bool had = exportDocument_.has_value();
    exportDocument_.reset();
    exportKind_.reset();
    exportName_.clear();
    exportedAccounts_ = 0;
    if (had) {
        emit exportChanged();
    }
}

void SettingsViewModel::setResult(const QString& result) {
    // resultChanged fires only on a real change, so setting an empty result twice emits once at
    // most.
    if (result_ != result) {
        result_ = result;
        emit resultChanged();
    }
}

// Texts -----------------------------------------------------------------------------------

QString SettingsViewModel::title() {
    // These are fixed texts behind CONSTANT properties, so changing one needs no signal.
    return QStringLiteral("Settings");
}
QString SettingsViewModel::syncTitle() {
    return QStringLiteral("Sync");
}
QString SettingsViewModel::syncNowTitle() {
    return QStringLiteral("Sync Now");
}
QString SettingsViewModel::showVaultTitle() {
    return QStringLiteral("Show Vault in Finder");
}
QString SettingsViewModel::syncFolderTitle() {
    // The ellipsis marks a button that opens the folder chooser rather than acting at once.
    return QStringLiteral("Sync Folder…");
}
QString SettingsViewModel::turnOffSyncFolderTitle() {
    return QStringLiteral("Turn Off");
}
QString SettingsViewModel::appearanceTitle() {
    return QStringLiteral("Appearance");
}
QString SettingsViewModel::serviceIconsTitle() {
    return QStringLiteral("Show Service Icons");
}
QString SettingsViewModel::serviceIconsNote() {
    return QStringLiteral("Icons are downloaded directly from each service's own website, never "
                          "through a third party. Set an account's website in Edit to choose its "
                          "icon.");
}
QString SettingsViewModel::securityTitle() {
    return QStringLiteral("Security");
}
QString SettingsViewModel::changePasswordTitle() {
    return QStringLiteral("Change Master Password");
}
QString SettingsViewModel::lockNowTitle() {
    return QStringLiteral("Lock Now");
}
QString SettingsViewModel::backupTitle() {
    return QStringLiteral("Backup");
}
QString SettingsViewModel::exportBackupTitle() {
    // The ellipsis marks a button that leads to a further sheet before anything is saved.
    return QStringLiteral("Export Encrypted Backup…");
}
QString SettingsViewModel::exportLinksTitle() {
    return QStringLiteral("Export Setup Links…");
}
QString SettingsViewModel::backupNote() {
    return QStringLiteral("An encrypted backup opens with its own password, in Tallowin on any "
                          "device. Setup links (otpauth://) import into any authenticator app but "
                          "are not encrypted.");
}
QString SettingsViewModel::historyTitle() {
    return QStringLiteral("Version History");
}
QString SettingsViewModel::recentlyDeletedTitle() {
    return QStringLiteral("Recently Deleted");
}
QString SettingsViewModel::browserExtensionsTitle() {
    return QStringLiteral("Browser Extensions…");
}
QString SettingsViewModel::versionTitle() {
    return QStringLiteral("Version");
}
QString SettingsViewModel::accountsTitle() {
    return QStringLiteral("Accounts");
}
QString SettingsViewModel::doneTitle() {
    return QStringLiteral("Done");
}

} // namespace tallowin
