// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file manager of a freedesktop.org desktop: org.freedesktop.FileManager1.ShowItems on
// the session bus (Nautilus, Dolphin, Nemo, Caja, Thunar and others answer it), and, when no
// file manager answers it, the folder opened with the desktop's default application for
// folders. Nothing waits: the call's answer arrives on the event loop.

#include "app/desktop/FileManager.h"

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <functional>

namespace tallowin {

class FreedesktopFileManager final : public QObject, public FileManager {
    Q_OBJECT
public:
    using FolderOpener = std::function<void(const QUrl& folder)>;

    /// `openFolder` is the fallback; none means QDesktopServices::openUrl.
    explicit FreedesktopFileManager(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                    FolderOpener openFolder = {}, QObject* parent = nullptr);

    /// A file that does not exist shows its folder instead.
    void showItem(const std::filesystem::path& file) override;

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

} // namespace tallowin
