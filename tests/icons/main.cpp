// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CryptoLibrary.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Downloads, the local server and the proxy all run on this thread's Qt event loop.
int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
