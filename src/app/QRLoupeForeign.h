// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/QRLoupe.h"

#include <QtQml/qqml.h>

namespace tallowin {

/// The loupe as QML knows it: created once by the application, never by QML.
struct QRLoupeForeign {
    Q_GADGET
    QML_FOREIGN(tallowin::QRLoupe)
    QML_NAMED_ELEMENT(QRLoupe)
    QML_UNCREATABLE("The application creates the one loupe.")
};

} // namespace tallowin
