// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Screen capture on X11: the pixels of a rectangle of the root window, read with one
// GetImage request on the application's own connection. What lies beneath the loupe is
// seen through the hole cut out of its window. X11 asks no permission: capture is
// "permitted" when a one-pixel read succeeds (a server with an access-control module may
// refuse it).

#include "capture/ScreenCapture.h"

#include <QRect>

struct xcb_connection_t;

namespace tallowin {

class X11ScreenCapture final : public ScreenCapture {
public:
    /// Uses the running application's X connection (the xcb platform).
    X11ScreenCapture();

    /// The application's screens (QGuiApplication::screens(), in its order).
    QCoro::Task<std::vector<CaptureDisplay>> shareableContent() override;
    QCoro::Task<QImage> capture(CaptureDisplay display, QRectF source, QSize pixels) override;
    [[nodiscard]] bool hasAccess() override;
    /// X11 has no prompt to show.
    void requestAccess() override {}
    /// Nothing to open on X11: the loupe tries again at once.
    void openSettings() override {}

    /// The device-pixel rectangle of the root window that `source` of `display` covers:
    /// the display's origin is kept in device pixels, its extent scaled.
    [[nodiscard]] static QRect deviceRect(const CaptureDisplay& display, const QRectF& source,
                                          QSize pixels);
    /// The root window's pixels in `rect`; a null image when the server refuses.
    [[nodiscard]] QImage grab(const QRect& rect) const;

private:
    xcb_connection_t* connection_ = nullptr;
};

} // namespace tallowin
