// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Locks the vault, ending the unlock session, when the machine sleeps, the session is
// switched away or the screen locks, whatever screen shows; and when the application
// becomes active again tries the quiet unlock (locked) or syncs (unlocked).

#include <QObject>
#include <QPointer>

namespace tallowin {

class SessionEvents;
class VaultStore;

class AutoLock final : public QObject {
    Q_OBJECT
public:
    /// `events` must outlive this object.
    explicit AutoLock(SessionEvents& events, QObject* parent = nullptr);

    /// Takes `store` (every call replaces the one before); the first call also starts the
    /// session events and registers the observers, later calls never register them again.
    void install(VaultStore* store);
    /// `unlockFromSession` when locked, `startSync` when unlocked, nothing in other phases.
    void applicationBecameActive();

    [[nodiscard]] bool installed() const { return installed_; }

private:
    void lockNow();

    SessionEvents& events_;
    QPointer<VaultStore> store_;
    bool installed_ = false;
};

} // namespace tallowin
