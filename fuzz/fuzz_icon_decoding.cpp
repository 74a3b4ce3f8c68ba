// SPDX-License-Identifier: GPL-3.0-or-later
// A downloaded icon file, whatever its bytes: decoding keeps to its size limits, the analysis
// stays inside the image, and a candidate is roughly square and normalises to 128 x 128.
#include "icons/IconAnalysis.h"
#include "icons/IconDecoding.h"

#include <QImage>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage frame = tallowin::decodeIcon(bytes);
    if (frame.isNull()) {
        return 0;
    }
    if (frame.width() > tallowin::kMaxIconFrameSide ||
        frame.height() > tallowin::kMaxIconFrameSide) {
        __builtin_trap();
    }
    if (const auto metrics = tallowin::analyzeIcon(frame)) {
        const QRectF box = metrics->contentBox;
        if (metrics->edgeFill < 0 || metrics->edgeFill > 1 || box.left() < 0 || box.top() < 0 ||
            box.right() > frame.width() + 1e-6 || box.bottom() > frame.height() + 1e-6) {
            __builtin_trap();
        }
    }
    const QImage candidate = tallowin::iconCandidate(bytes);
    if (!candidate.isNull()) {
        const double ratio = static_cast<double>(candidate.width()) / candidate.height();
        if (!(ratio > 0.7 && ratio < 1.4)) {
            __builtin_trap();
        }
        const auto png = tallowin::normalizeIcon(candidate);
        if (!png || QImage::fromData(*png, "png").size() != QSize(128, 128)) {
            __builtin_trap();
        }
    }
    return 0;
}
