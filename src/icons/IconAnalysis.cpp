// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconAnalysis.h"

#include "icons/IconDecoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tallowin {

namespace {

/// An opaque pixel that is not near-white, read from premultiplied RGBA bytes.
bool isInk(const uchar* pixel) {
    // Channels are premultiplied by alpha, so (250, 250, 250, 255) is not ink while (250, 100,
    // 250, 255) is.
    return pixel[3] > 200 && std::min({pixel[0], pixel[1], pixel[2]}) <= 240;
}

} // namespace

std::optional<IconMetrics> analyzeIcon(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    // Stretched to the square with area sampling, read as premultiplied RGBA bytes.
    const QImage canvas =
        image.scaled(kAnalysisSide, kAnalysisSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A failed scale or conversion (for instance out of memory) yields a null image; that counts
    // as nothing to analyse.
    if (canvas.isNull() || canvas.width() != kAnalysisSide || canvas.height() != kAnalysisSide) {
        return std::nullopt;
    }
    const auto inkAt = [&canvas](int x, int y) {
        // Four bytes per pixel in RGBA8888, so pixel x starts 4x bytes into its scan line.
        return isInk(canvas.constScanLine(y) + static_cast<std::ptrdiff_t>(x) * 4);
    };

    // The box starts inverted, so the first ink pixel sets all four bounds.
    int minX = kAnalysisSide, minY = kAnalysisSide, maxX = -1, maxY = -1;
    for (int y = 0; y < kAnalysisSide; ++y) {
        for (int x = 0; x < kAnalysisSide; ++x) {
            if (inkAt(x, y)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // maxX stays -1 only when no pixel on the canvas was ink.
    if (maxX < 0) {
        return std::nullopt;
    }

    // w and h are spans of inclusive indices: ink in columns 10 to 20 gives w = 10 and a box 11
    // pixels wide.
    const int w = maxX - minX;
    const int h = maxY - minY;
    double edgeFill = 0;
    // Content under 10 pixels across in either direction keeps edgeFill 0, so it never counts as
    // full bleed.
    if (w >= 9 && h >= 9) {
        // A ring two pixels inside the box, without its corners. The inset comes from the
        // width; in a box much wider than tall it can leave no column to sample, and then
        // only the rows count.
        const int x0 = minX + 2, x1 = maxX - 2, y0 = minY + 2, y1 = maxY - 2;
        // The corner cut s is a sixth of the inner span, or 2 when the span is below 12: for minX
        // 0 and maxX 63, x0 = 2, x1 = 61, s = 9, so columns 11 to 52 of rows y0 and y1 are
        // sampled.
        const int s = x1 - x0 >= 12 ? (x1 - x0) / 6 : 2;
        int tested = 0, ink = 0;
        for (int x = x0 + s; x <= x1 - s; ++x) {
            // Each bool adds 0 or 1 to the ink count.
            ink += inkAt(x, y0) + inkAt(x, y1);
            tested += 2;
        }
        for (int y = y0 + s; y <= y1 - s; ++y) {
            ink += inkAt(x0, y) + inkAt(x1, y);
            tested += 2;
        }
        edgeFill = tested > 0 ? static_cast<double>(ink) / tested : 0;
    }
    // The factors map the 64-pixel grid back to the source: a 32 x 32 icon with ink in columns 8
    // to 55 gives left 4 and width 48 x 0.5 = 24.
    const double scaleX = static_cast<double>(image.width()) / kAnalysisSide;
    const double scaleY = static_cast<double>(image.height()) / kAnalysisSide;
    return IconMetrics{QRectF(minX * scaleX, minY * scaleY, (w + 1) * scaleX, (h + 1) * scaleY),
                       edgeFill};
}

QImage cropToContent(const QImage& image, const QRectF& box) {
    // Floor on the left and top, ceiling on the right and bottom; QRect's right and bottom are
    // inclusive, hence the minus one: left 4.3 and right 27.7 select pixels 4 to 27.
    const QRect outward(
        QPoint(static_cast<int>(std::floor(box.left())), static_cast<int>(std::floor(box.top()))),
        QPoint(static_cast<int>(std::ceil(box.right())) - 1,
               static_cast<int>(std::ceil(box.bottom())) - 1));
    const QRect within = outward.intersected(image.rect());
    if (within.isEmpty()) {
        return image;
    }
    // A failed copy returns a null image, which falls back to the uncropped one.
    QImage cropped = image.copy(within);
    return cropped.isNull() ? image : cropped;
}

std::optional<QByteArray> normalizeIcon(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    // The smaller ratio makes the longer side 128: 300 x 150 scales by 0.4267 to 128 x 64, and the
    // clamp keeps a 1000 x 1 strip at least one pixel tall.
    const double scale = std::min(static_cast<double>(kStoredIconSide) / image.width(),
                                  static_cast<double>(kStoredIconSide) / image.height());
    const QSize drawn(
        std::clamp(static_cast<int>(std::lround(image.width() * scale)), 1, kStoredIconSide),
        std::clamp(static_cast<int>(std::lround(image.height() * scale)), 1, kStoredIconSide));
    // Scaled in one step with area sampling (smooth when shrinking a large icon), then
    // centred on a transparent square.
    const QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(kStoredIconSide, kStoredIconSide, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull() || canvas.isNull()) {
        return std::nullopt;
    }
    // A newly constructed QImage holds undefined pixels, so it is cleared before drawing.
    canvas.fill(Qt::transparent);
    {
        // The painter ends at the closing brace, finishing the painting before the canvas is
        // encoded.
        QPainter painter(&canvas);
        // Integer halving centres the drawing: 128 x 64 lands at (0, 32).
        painter.drawImage(
            QPoint((kStoredIconSide - drawn.width()) / 2, (kStoredIconSide - drawn.height()) / 2),
            scaled);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&buffer, "png");
    if (!writer.write(canvas)) {
        return std::nullopt;
    }
    return png;
}

QImage iconCandidate(const QByteArray& body) {
    const QImage frame = decodeIcon(body);
    if (frame.isNull() || frame.width() <= 0) {
        return {};
    }
    const std::optional<IconMetrics> metrics = analyzeIcon(frame);
    if (!metrics) {
        return {}; // nothing visible
    }
    QImage cropped = cropToContent(frame, metrics->contentBox);
    // The crop is never empty, because cropToContent returns the whole frame rather than an empty
    // image and the frame is non-null.
    const double ratio = static_cast<double>(cropped.width()) / cropped.height();
    // For example, 64 x 48 (1.33) passes and 100 x 70 (1.43) is rejected.
    if (!(ratio > 0.7 && ratio < 1.4)) {
        return {};
    }
    return cropped;
}

} // namespace tallowin
