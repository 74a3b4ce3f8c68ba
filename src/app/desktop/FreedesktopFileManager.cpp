// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/FreedesktopFileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QString>

namespace tallowin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

// On POSIX native() is the path's byte string, which fromStdString reads as UTF-8.
QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.native()));
}

} // namespace

FreedesktopFileManager::FreedesktopFileManager(QDBusConnection sessionBus, FolderOpener openFolder,
                                               QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)), openFolder_(std::move(openFolder)) {
    // An empty opener falls back to the desktop's default application through QDesktopServices.
    if (!openFolder_) {
        openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    }
}

void FreedesktopFileManager::showItem(const std::filesystem::path& file) {
    const QUrl folder = urlOf(file.parent_path());
    std::error_code error;
    // A missing file or an unconnected bus skips D-Bus and opens the folder at once; the
    // error_code overload keeps exists from throwing, and a failed check counts as missing.
    if (!std::filesystem::exists(file, error) || !bus_.isConnected()) {
        openFolder_(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; an empty id is sent.
    call << QStringList{urlOf(file).toString(QUrl::FullyEncoded)} << QString();
    // The watcher is parented to this object, so it is deleted with it when no answer comes;
    // otherwise the handler deletes it once the answer arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                // No file manager on the bus (or one that refused): the folder alone.
                if (answered->isError()) {
                    // The folder captured before the call is opened instead.
                    openFolder_(folder);
                }
            });
}

} // namespace tallowin
