// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RootViewModel.h"

namespace tallowin {

// The screen follows the store's phase signal, and the emit at the end updates it for the store
// just attached.
void RootViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        connect(vault, &VaultStore::phaseChanged, this, &RootViewModel::screenChanged);
    }
    emit screenChanged();
}

RootViewModel::Screen RootViewModel::screen() const {
    const VaultStore* vault = store();
    if (!vault) {
        return Loading;
    }
    // Setup and locked share the lock screen; with no store at all, Loading is shown.
    switch (vault->phase().kind) {
    case Phase::setup:
    case Phase::locked:
        return Lock;
    case Phase::loading:
        return Loading;
    case Phase::waitingForICloud:
        return WaitingForICloud;
    case Phase::unlocked:
        return Accounts;
    }
    // This is reached only for a phase kind outside the listed cases, and falls back to Loading.
    return Loading;
}

void RootViewModel::start() {
    // started_ is set only once a store exists, so a call before a store is attached does nothing
    // and a later call can still start it.
    if (started_ || !store()) {
        return;
    }
    started_ = true;
    // The returned task is not awaited here.
    QCoro::Task<> startUp = store()->start();
}

void RootViewModel::lock() {
    if (VaultStore* vault = store()) {
        vault->lock(true);
    }
}

void RootViewModel::syncNow() {
    if (VaultStore* vault = store()) {
        vault->startSync();
    }
}

} // namespace tallowin
