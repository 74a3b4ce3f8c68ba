// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/QRDecoder.h"

#include "core/PercentEncoding.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <optional>

namespace tallowin::QRDecoder {
namespace {

/// The text of a decoded code, or nothing for binary content. Bytes without a declared
/// character set are taken as UTF-8 when they are valid UTF-8 (what phones and web pages
/// write); a declared set, or text the reader recognised in another set (Shift_JIS,
/// ISO 8859-1), is converted by the reader.
std::optional<std::string> textOf(const ZXing::Result& result) {
    const ZXing::ByteArray& bytes = result.bytes();
    std::string raw(bytes.begin(), bytes.end());
    if (!result.hasECI() && isValidUTF8(raw)) {
        return raw;
    }
    switch (result.contentType()) {
    case ZXing::ContentType::Text:
    case ZXing::ContentType::Mixed:
    case ZXing::ContentType::GS1:
    case ZXing::ContentType::ISO15434: {
        std::string text = result.text();
        if (isValidUTF8(text)) {
            return text;
        }
        return std::nullopt;
    }
    case ZXing::ContentType::Binary:
    case ZXing::ContentType::UnknownECI:
        break;
    }
    return std::nullopt;
}

/// The bounding box of the code's corners, normalised, with a lower-left origin.
NormalizedRect boxOf(const ZXing::Position& position, int width, int height) {
    int minX = position[0].x, maxX = position[0].x;
    int minY = position[0].y, maxY = position[0].y;
    for (const auto& point : position) {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    const auto clampedX = [width](int x) { return std::clamp(x, 0, width); };
    const auto clampedY = [height](int y) { return std::clamp(y, 0, height); };
    minX = clampedX(minX);
    maxX = clampedX(maxX);
    minY = clampedY(minY);
    maxY = clampedY(maxY);
    const double w = width;
    const double h = height;
    return {minX / w, (h - maxY) / h, (maxX - minX) / w, (maxY - minY) / h};
}

} // namespace

std::vector<Code> codes(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return {};
    }
    // The reader takes grey, RGB and 32-bit pixels as they are; anything else is
    // converted to grey first.
    QImage pixels = image;
    ZXing::ImageFormat format = ZXing::ImageFormat::None;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        format = ZXing::ImageFormat::Lum;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        format =
            Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
        break;
    case QImage::Format_RGB888:
        format = ZXing::ImageFormat::RGB;
        break;
    default:
        pixels = image.convertToFormat(QImage::Format_Grayscale8);
        if (pixels.isNull()) {
            return {};
        }
        format = ZXing::ImageFormat::Lum;
        break;
    }
    const ZXing::ImageView view(pixels.constBits(), pixels.width(), pixels.height(), format,
                                static_cast<int>(pixels.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);

    std::vector<Code> found;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode) {
            continue;
        }
        if (std::optional<std::string> text = textOf(result)) {
            found.push_back(
                {std::move(*text), boxOf(result.position(), pixels.width(), pixels.height())});
        }
    }
    return found;
}

std::vector<std::string> payloads(const QImage& image) {
    std::vector<std::string> texts;
    for (Code& code : codes(image)) {
        texts.push_back(std::move(code.payload));
    }
    return texts;
}

} // namespace tallowin::QRDecoder
