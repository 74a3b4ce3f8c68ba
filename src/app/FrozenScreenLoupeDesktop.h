// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loupe on Wayland, where no client may read the screen or place a window: the desktop
// portal takes one screenshot, which a full-screen window of ours shows frozen, and the user
// drags the same lens over it. Coordinates are those of that window.

#include "capture/LoupeDesktop.h"
#include "capture/PortalScreenCapture.h"

#include <QPointer>

class QQmlEngine;

namespace tallowin {

class FrozenScreenLoupeDesktop final : public LoupeDesktop {
public:
    /// Windows are made from FrozenScreenWindow.qml of the Tallowin module in `engine`; the
    /// picture reaches them through an image provider added to it.
    FrozenScreenLoupeDesktop(QQmlEngine& engine, QDBusConnection bus);

    [[nodiscard]] std::unique_ptr<LoupePanel> makePanel(QRLoupe& loupe) override;
    [[nodiscard]] std::optional<QRectF> mainScreenArea() const override;
    [[nodiscard]] QPointF mouseLocation(QPointF fromView) const override;
    void activateApplication() override;
    [[nodiscard]] ScreenCapture& capture() override { return capture_; }

private:
    QQmlEngine& engine_;
    PortalScreenCapture capture_;
    QPointer<QWindow> window_;
};

/// The loupe's desktop for this session: the portal where the session is Wayland (also for
/// an X11 client of a Wayland session, which cannot see other clients' windows), else X11.
[[nodiscard]] std::unique_ptr<LoupeDesktop> makeLoupeDesktop(QQmlEngine& engine);

} // namespace tallowin
