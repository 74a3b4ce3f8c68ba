// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Software updates for the "Check for Updates…" command. This base class can never check
// (a build tree, or no update service); makePackageKitUpdater gives the one that asks
// PackageKit about the package the running program came from.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

namespace tallowin {

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
public:
    explicit Updater(QObject* parent = nullptr);

    /// Looks for a newer version; the outcome arrives as `checkFinished`. Does nothing
    /// while `canCheck` is false.
    Q_INVOKABLE virtual void checkForUpdates();
    /// Whether "Check for Updates…" is offered now.
    [[nodiscard]] bool canCheck() const { return canCheck_; }

signals:
    void canCheckChanged();
    /// A sentence for the user: a newer version exists, none does, or the check failed.
    void checkFinished(QString message);

protected:
    void setCanCheck(bool canCheck);

private:
    bool canCheck_ = false;
};

/// The updater for the program at `executablePath` (the running executable), on the
/// process's system bus. `canCheck` turns true once PackageKit has said which installed
/// package holds that file; it stays false without PackageKit or such a package, and no
/// error is shown then. Nothing here waits on the bus. Give a parent only to an updater
/// whose pointer is then released.
[[nodiscard]] std::unique_ptr<Updater> makePackageKitUpdater(QString executablePath,
                                                             QObject* parent = nullptr);
/// The same on `systemBus` (tests pass a private bus).
[[nodiscard]] std::unique_ptr<Updater>
makePackageKitUpdater(QDBusConnection systemBus, QString executablePath, QObject* parent = nullptr);

} // namespace tallowin
