// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/X11ScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace tallowin {
namespace {

// xcb replies are allocated with malloc, so this deleter frees them with std::free.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// Returns the first screen of the connection setup, or null when there is no connection.
xcb_screen_t* rootScreen(xcb_connection_t* connection) {
    return connection ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
}

/// Bits per pixel of images of `depth` on this server.
int bitsPerPixel(xcb_connection_t* connection, std::uint8_t depth) {
    // Looks the depth up in the server's pixmap formats. It returns 0 when the depth is not
    // listed, and 0 rules out the fast path in grab().
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            return it.data->bits_per_pixel;
        }
    }
    return 0;
}

} // namespace

X11ScreenCapture::X11ScreenCapture() {
    // The connection is taken only when the application runs on the X11 platform; otherwise
    // connection_ keeps its initial value.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        connection_ = x11->connection();
    }
}

QRect X11ScreenCapture::deviceRect(const CaptureDisplay& display, const QRectF& source,
                                   QSize pixels) {
    // Only the source offset is scaled; the size comes from pixels as given. For example, frame
    // left 1920, source left 10 and scale 2 give 1940.
    const double left = display.frame.left() + source.left() * display.scale;
    const double top = display.frame.top() + source.top() * display.scale;
    return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), pixels.width(),
            pixels.height()};
}

QImage X11ScreenCapture::grab(const QRect& wanted) const {
    xcb_screen_t* screen = rootScreen(connection_);
    // A null image means failure, and both hasAccess() and capture() read it as a denial.
    if (!screen || wanted.isEmpty()) {
        return {};
    }
    // The request is clipped to the root window, so the server is asked only for pixels that
    // exist.
    const QRect rect =
        wanted.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (rect.isEmpty()) {
        return {};
    }
    const xcb_get_image_cookie_t cookie = xcb_get_image(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(rect.x()),
        static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
        static_cast<std::uint16_t>(rect.height()), ~0u);
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_image_reply_t, FreeReply> reply(
        xcb_get_image_reply(connection_, cookie, &error));
    // The error is freed unread; only the presence of a reply matters.
    std::free(error);
    if (!reply) {
        return {};
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int bpp = bitsPerPixel(connection_, reply->depth);
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    const qsizetype rowBytes = static_cast<qsizetype>(rect.width()) * 4;
    // Fast path: 32 bits per pixel, depth 24 or 32, least significant byte first. The length check
    // keeps the copy inside the reply's data.
    if (bpp == 32 && (reply->depth == 24 || reply->depth == 32) &&
        setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
        length >= rowBytes * rect.height()) {
        // 32-bit rows have no padding; the pixels are 0xXXRRGGBB, as Format_RGB32.
        QImage image(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y) {
            std::memcpy(image.scanLine(y), data + y * rowBytes, static_cast<std::size_t>(rowBytes));
        }
        if (rect == wanted) {
            return image;
        }
        // Parts outside the root window stay black. For example, wanted x = -10 and rect x = 0
        // place the copied pixels 10 columns (40 bytes) to the right.
        QImage padded(wanted.size(), QImage::Format_RGB32);
        padded.fill(Qt::black);
        for (int y = 0; y < rect.height(); ++y) {
            std::memcpy(padded.scanLine(y + rect.y() - wanted.y()) + (rect.x() - wanted.x()) * 4,
                        image.constScanLine(y), static_cast<std::size_t>(rowBytes));
        }
        return padded;
    }
    // Another pixel layout (a 16-bit server): Qt converts it.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Window 0 grabs from the whole desktop of the primary screen.
        return primary->grabWindow(0, wanted.x(), wanted.y(), wanted.width(), wanted.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    return {};
}

bool X11ScreenCapture::hasAccess() {
    // Grabs one pixel at (0,0) as a probe, so each check is a full round trip to the server.
    return !grab(QRect(0, 0, 1, 1)).isNull();
}

QCoro::Task<std::vector<CaptureDisplay>> X11ScreenCapture::shareableContent() {
    if (!hasAccess()) {
        throw CaptureDenied("the X server refuses to give its pixels");
    }
    std::vector<CaptureDisplay> displays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Ids start at 1, in QGuiApplication::screens() order, with the logical geometry as frame
        // and the device pixel ratio as scale.
        displays.push_back({static_cast<quint32>(i + 1), QRectF(screens[i]->geometry()),
                            screens[i]->devicePixelRatio()});
    }
    co_return displays;
}

QCoro::Task<QImage> X11ScreenCapture::capture(CaptureDisplay display, QRectF source, QSize pixels) {
    QImage image = grab(deviceRect(display, source, pixels));
    if (image.isNull()) {
        // The loupe treats this exception as missing permission and retries every second.
        throw CaptureDenied("the X server refuses to give its pixels");
    }
    co_return image;
}

} // namespace tallowin
