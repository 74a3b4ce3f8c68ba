// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the loupe needs from the desktop's screen capture: the displays that can be
// captured, one still image of a rectangle of one display at device resolution, and
// whether capture is permitted. X11 grabs the root window (X11ScreenCapture), Wayland asks
// the desktop portal for one screenshot (PortalScreenCapture), tests script it
// (ScriptedScreenCapture).

#include <QImage>
#include <QRectF>
#include <QSize>
#include <stdexcept>
#include <vector>
#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace tallowin {

/// One display that can be captured: its frame in global coordinates (logical pixels,
/// top-left origin) and its device pixels per logical pixel.
struct CaptureDisplay {
    quint32 id = 0;
    QRectF frame;
    double scale = 1.0;
    friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

/// Capture is not permitted (or failed so that it must be permitted again).
class CaptureDenied : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    /// The displays that can be captured, in the desktop's order. Fails with
    /// CaptureDenied when capture is not permitted.
    virtual QCoro::Task<std::vector<CaptureDisplay>> shareableContent() = 0;

    /// One still image of `source` (logical pixels relative to the display's top-left
    /// corner) of `display`, `pixels` in size, without the pointer. Fails with CaptureDenied.
    virtual QCoro::Task<QImage> capture(CaptureDisplay display, QRectF source, QSize pixels) = 0;

    /// A silent check whether capture is permitted.
    [[nodiscard]] virtual bool hasAccess() = 0;
    /// Asks for permission where the desktop has a way to ask; not awaited.
    virtual void requestAccess() = 0;
    /// The permission message's "Settings" button: lets the user grant access again.
    virtual void openSettings() = 0;
    /// The loupe closed: drop what was captured for it.
    virtual void reset() {}
};

} // namespace tallowin
