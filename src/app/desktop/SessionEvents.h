// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the desktop tells the application about the user's session: the machine going to
// sleep, the session giving up the seat (a switch to another user) and the screen locking.
// The Linux source is LogindSessionEvents; FakeSessionEvents lets tests emit the events.

#include <QObject>

namespace tallowin {

class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Begins listening. Called once; later calls do nothing.
    virtual void start() = 0;
    /// Lets a sleep announced by `willSleep` go ahead (the vault is locked by then).
    virtual void releaseSleepDelay() = 0;

signals:
    void willSleep();
    void sessionResignedActive();
    void screenLocked();
};

} // namespace tallowin
