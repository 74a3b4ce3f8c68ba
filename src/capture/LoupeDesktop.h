// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop as the loupe sees it: the floating panel that carries the lens, the
// application's windows it hides while scanning, the pointer, and the screen capture.
// X11 and Wayland implementations live with the application's windows (src/app); tests
// use a scripted one.

#include "capture/ScreenCapture.h"

#include <QGuiApplication>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWindow>
#include <memory>
#include <optional>

namespace tallowin {

class QRLoupe;

/// The floating panel that shows the lens (268 x 318) and takes the Escape key.
class LoupePanel {
public:
    virtual ~LoupePanel() = default;
    /// The panel's frame in global logical coordinates, top-left origin.
    [[nodiscard]] virtual QRectF frame() const = 0;
    virtual void setOrigin(QPointF origin) = 0;
    /// Brings the panel to the front and gives it the keyboard.
    virtual void show() = 0;
    virtual void close() = 0;
    /// The panel's own window, which is never hidden with the application's windows.
    [[nodiscard]] virtual QWindow* window() const { return nullptr; }
};

class LoupeDesktop {
public:
    virtual ~LoupeDesktop() = default;
    /// A new panel showing `loupe`, not yet shown.
    [[nodiscard]] virtual std::unique_ptr<LoupePanel> makePanel(QRLoupe& loupe) = 0;
    /// The usable area of the main screen, where the panel opens; none without a screen.
    [[nodiscard]] virtual std::optional<QRectF> mainScreenArea() const = 0;
    /// The application's top-level windows.
    [[nodiscard]] virtual QList<QWindow*> applicationWindows() const {
        return QGuiApplication::topLevelWindows();
    }
    /// The pointer in global coordinates; `fromView` is where the view saw it (the only
    /// position there is where a desktop does not tell clients where the pointer is).
    [[nodiscard]] virtual QPointF mouseLocation(QPointF fromView) const = 0;
    /// Brings the application to the front.
    virtual void activateApplication() = 0;
    [[nodiscard]] virtual ScreenCapture& capture() = 0;
};

} // namespace tallowin
