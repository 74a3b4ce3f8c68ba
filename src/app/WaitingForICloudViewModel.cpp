// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WaitingForICloudViewModel.h"

namespace tallowin {

// The texts are fixed, so the getters are static, need no store, and back CONSTANT properties.
QString WaitingForICloudViewModel::title() {
    return QStringLiteral("Checking iCloud Drive…");
}

QString WaitingForICloudViewModel::message() {
    return QStringLiteral(
        "Looking for an existing vault so a second one isn't created by mistake.");
}

QString WaitingForICloudViewModel::continueTitle() {
    return QStringLiteral("Use this device only for now");
}

QString WaitingForICloudViewModel::continueNote() {
    return QStringLiteral(
        "Only do this if you've never used Tallowin before. You can still sync later.");
}

void WaitingForICloudViewModel::continueOnThisDevice() {
    // Does nothing while no store is set, for example before QML assigns the store property, or
    // after the store is destroyed and the QPointer reads null.
    if (VaultStore* vault = store()) {
        vault->continueOnThisDevice();
    }
}

} // namespace tallowin
