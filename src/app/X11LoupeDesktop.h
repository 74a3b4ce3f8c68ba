// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loupe on X11: a frameless panel above other windows, with the lens hole cut out of
// its window shape so that grabbing the root window sees what lies beneath, with or without
// a compositor. The pointer is read from the X server.

#include "capture/LoupeDesktop.h"
#include "capture/X11ScreenCapture.h"

#include <QRegion>

class QQmlEngine;

namespace tallowin {

/// The panel's window shape: the lens ring (its hole open while scanning, `holeOpen`) and
/// the status bar's capsule `bar`.
[[nodiscard]] QRegion loupeWindowShape(const QRectF& bar, bool holeOpen);

/// Brings the application's main window (a normal window) to the front.
void activateMainWindows();

class X11LoupeDesktop final : public LoupeDesktop {
public:
    /// Panels are made from LoupePanel.qml of the Tallowin module in `engine`.
    explicit X11LoupeDesktop(QQmlEngine& engine);

    [[nodiscard]] std::unique_ptr<LoupePanel> makePanel(QRLoupe& loupe) override;
    [[nodiscard]] std::optional<QRectF> mainScreenArea() const override;
    [[nodiscard]] QPointF mouseLocation(QPointF fromView) const override;
    void activateApplication() override { activateMainWindows(); }
    [[nodiscard]] ScreenCapture& capture() override { return capture_; }

private:
    QQmlEngine& engine_;
    X11ScreenCapture capture_;
};

} // namespace tallowin
