// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/AutoLock.h"

#include "app/desktop/SessionEvents.h"
#include "vault/VaultStore.h"

namespace tallowin {

AutoLock::AutoLock(SessionEvents& events, QObject* parent) : QObject(parent), events_(events) {}

void AutoLock::install(VaultStore* store) {
    store_ = store;
    if (installed_) {
        return;
    }
    installed_ = true;
    connect(&events_, &SessionEvents::willSleep, this, [this] {
        lockNow();
        // Locked (or nothing to lock): the machine may sleep now.
        events_.releaseSleepDelay();
    });
    connect(&events_, &SessionEvents::sessionResignedActive, this, &AutoLock::lockNow);
    connect(&events_, &SessionEvents::screenLocked, this, &AutoLock::lockNow);
    events_.start();
}

void AutoLock::lockNow() {
    // Also when already locked: the unlock session still ends.
    if (store_) {
        store_->lock(true);
    }
}

void AutoLock::applicationBecameActive() {
    if (!store_) {
        return;
    }
    switch (store_->phase().kind) {
    case Phase::locked: {
        QCoro::Task<bool> unlock = store_->unlockFromSession(); // runs on by itself
        break;
    }
    case Phase::unlocked:
        store_->startSync();
        break;
    default:
        break;
    }
}

} // namespace tallowin
