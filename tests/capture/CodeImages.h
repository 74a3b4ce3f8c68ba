// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pictures of codes made for a test by independent encoders: QR codes by qrencode, a
// one-dimensional barcode by zint. Tests skip when the tools are missing (not in CI).

#include "Subprocess.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <cstdlib>
#include <string>

namespace tallowin::test {

inline bool inCI() {
    const char* ci = std::getenv("CI");
    return ci && (std::string(ci) == "true" || std::string(ci) == "1");
}

inline bool haveTool(const char* name) {
    const char* path = std::getenv("PATH");
    return testsupport::findExecutable(name, path ? path : "/usr/bin:/bin").has_value();
}

inline QImage imageFrom(const testsupport::CommandResult& result) {
    if (!result.succeeded()) {
        return {};
    }
    return QImage::fromData(
        QByteArray(result.output.data(), static_cast<qsizetype>(result.output.size())));
}

/// A QR code of `text` (or of raw bytes with `eightBit`), `module` pixels per module, with
/// a quiet zone of 4 modules.
inline QImage qrCode(const std::string& text, int module = 4, bool eightBit = false) {
    std::vector<std::string> argv{"qrencode", "-o", "-", "-t", "PNG", "-s", std::to_string(module),
                                  "-m",       "4"};
    if (eightBit) {
        argv.emplace_back("-8");
    }
    return imageFrom(testsupport::runCommand(argv, Environment::current(), text));
}

/// A Code 128 barcode of `text`.
inline QImage barcode(const std::string& text) {
    return imageFrom(testsupport::runCommand(
        {"zint", "--direct", "--filetype=png", "-b", "CODE128", "--scale=1", "-d", text},
        Environment::current()));
}

/// A white picture of `size` with `code` drawn centred on `centre`.
inline void place(QImage& canvas, const QImage& code, QPointF centre) {
    QPainter painter(&canvas);
    painter.drawImage(QPointF(centre.x() - code.width() / 2.0, centre.y() - code.height() / 2.0),
                      code);
}

inline QImage whiteCanvas(QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    return canvas;
}

} // namespace tallowin::test
