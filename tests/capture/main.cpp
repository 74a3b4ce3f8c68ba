// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CryptoLibrary.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The loupe hides and shows real windows (on the offscreen platform) and awaits D-Bus
// replies on a Qt event loop.
int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
