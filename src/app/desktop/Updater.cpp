// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/Updater.h"

namespace tallowin {

Updater::Updater(QObject* parent) : QObject(parent) {}

// The base class does nothing here: canCheck stays false.
void Updater::checkForUpdates() {}

// Emits only on a real change, so repeated equal calls do not notify.
void Updater::setCanCheck(bool canCheck) {
    if (canCheck_ != canCheck) {
        canCheck_ = canCheck;
        emit canCheckChanged();
    }
}

} // namespace tallowin
