// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "icons/IconStore.h"

#include <QtQml/qqml.h>

namespace tallowin {

/// The icon store as QML knows it: created once by the application, never by QML.
struct IconStoreForeign {
    Q_GADGET
    QML_FOREIGN(tallowin::IconStore)
    QML_NAMED_ELEMENT(IconStore)
    QML_UNCREATABLE("The application creates the one icon store.")
};

} // namespace tallowin
