// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Session events from systemd-logind on the system bus and the screen savers on the
// session bus:
// - sleep: `PrepareForSleep(true)`, held back by a "delay" inhibitor taken at start and
//   again after every resume, released by `releaseSleepDelay`;
// - session switched away: the session's `Active` property turning false;
// - screen locked: the session's `Lock` signal, and `ActiveChanged(true)` of the
//   org.freedesktop, org.gnome and org.xfce screen savers.
// The session is the one logind reports for this process (`GetSessionByPID`). A bus that
// is missing, or a service that is not on it, simply gives no events.

#include "app/desktop/SessionEvents.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QDBusMessage;

namespace tallowin {

class LogindSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    /// On the process's system and session buses.
    explicit LogindSessionEvents(QObject* parent = nullptr);
    /// On the given buses (tests pass private ones).
    LogindSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                        QObject* parent = nullptr);

    void start() override;
    void releaseSleepDelay() override;

    /// Whether a sleep delay inhibitor is held now.
    [[nodiscard]] bool holdsSleepDelay() const { return sleepDelay_.isValid(); }
    /// The logind session being watched (empty until logind has answered).
    [[nodiscard]] const QString& sessionPath() const { return sessionPath_; }
    /// Whether calls to logind still wait for their answers.
    [[nodiscard]] bool waitingForAnswers() const { return pendingCalls_ > 0; }

signals:
    /// The session's object path is known and its signals are watched.
    void sessionFound();
    /// A sleep delay inhibitor was taken.
    void sleepDelayTaken();

private slots:
    void onPrepareForSleep(bool start);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void callAsync(QDBusConnection& bus, const QDBusMessage& message,
                   std::function<void(const QDBusMessage&)> done);
    void takeSleepDelay();
    void findSession();
    void watchSession(const QString& path);
    void readSessionActive();

    QDBusConnection system_;
    QDBusConnection session_;
    QDBusUnixFileDescriptor sleepDelay_;
    QString sessionPath_;
    int pendingCalls_ = 0;
    bool started_ = false;
    bool takingSleepDelay_ = false;
};

} // namespace tallowin
