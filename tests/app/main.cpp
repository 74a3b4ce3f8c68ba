// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CryptoLibrary.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The view-models run the store's coroutines on a Qt event loop.
int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
