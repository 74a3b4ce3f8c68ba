// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Screen capture for tests: a picture stands for the whole desktop (global logical
// coordinates, one picture pixel per logical pixel), displays are declared by the test,
// and permission is a switch. Every request is recorded.

#include "capture/ScreenCapture.h"

#include <QPainter>
#include <vector>

namespace tallowin {

class ScriptedScreenCapture final : public ScreenCapture {
public:
    struct Request {
        CaptureDisplay display;
        QRectF source;
        QSize pixels;
    };

    /// What lies on the screens; areas outside it are white.
    QImage desktop;
    std::vector<CaptureDisplay> displays;
    bool permitted = true;

    std::vector<Request> captures;
    QImage lastImage;
    int contentRequests = 0;
    int accessRequests = 0;
    int settingsOpened = 0;
    int resets = 0;

    QCoro::Task<std::vector<CaptureDisplay>> shareableContent() override {
        ++contentRequests;
        if (!permitted) {
            throw CaptureDenied("capture is not permitted");
        }
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        co_return std::vector<CaptureDisplay>(displays);
    }

    QCoro::Task<QImage> capture(CaptureDisplay display, QRectF source, QSize pixels) override {
        captures.push_back({display, source, pixels});
        if (!permitted) {
            throw CaptureDenied("capture is not permitted");
        }
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QRectF global = source.translated(display.frame.topLeft());
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), desktop, global);
        painter.end();
        lastImage = image;
        co_return image;
    }

    [[nodiscard]] bool hasAccess() override { return permitted; }
    void requestAccess() override { ++accessRequests; }
    void openSettings() override { ++settingsOpened; }
    void reset() override { ++resets; }
};

} // namespace tallowin
