// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Updates through PackageKit on the system bus. At construction it asks which installed
// package holds the executable (SearchFiles); only then can it check. A check refreshes
// the package lists (RefreshCache), lists the available updates (GetUpdates) and says
// whether one of them is for that package. Installing is left to the software centre.

#include "app/desktop/Updater.h"

#include <chrono>

namespace tallowin {

class PackageKitUpdater final : public Updater {
    Q_OBJECT
public:
    PackageKitUpdater(QDBusConnection systemBus, QString executablePath, QObject* parent = nullptr);

    void checkForUpdates() override;

    /// The installed package that holds the executable (empty until known).
    [[nodiscard]] const QString& packageName() const { return packageName_; }
    /// Whether PackageKit is still being asked for that package.
    [[nodiscard]] bool lookingUpPackage() const { return lookingUp_; }

private:
    void findPackage();
    void listUpdates();
    void finishCheck(const QString& message);

    QDBusConnection bus_;
    QString executablePath_;
    QString packageName_;
    QString newerVersion_;
    bool lookingUp_ = false;
    bool checking_ = false;
};

} // namespace tallowin
