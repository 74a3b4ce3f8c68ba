// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/LoupeGeometry.h"

#include <cmath>
#include <limits>

namespace tallowin::loupe {

// Example: an area centred on (960, 540) gives the origin (826, 381), that is half of the 268 ×
// 318 panel to the left and above.
QPointF panelOriginCentredOn(const QRectF& area) {
    return {area.center().x() - kPanelWidth / 2, area.center().y() - kPanelHeight / 2};
}

// Only the frame's top-left is used. For a panel at (826, 381) the hole is at (862, 413) with side
// 196.
QRectF lensHole(const QRectF& panelFrame) {
    return {panelFrame.left() + kHoleLeft, panelFrame.top() + kHoleTop, kHoleSide, kHoleSide};
}

// A 196-pixel hole grows by 156.8 on each side to 509.6 (2.6 × 196); clipping to the screen can
// cut that. An empty intersection becomes a null rectangle, so callers test one case.
QRectF captureArea(const QRectF& hole, const QRectF& screen) {
    const double dx = kCaptureMargin * hole.width();
    const double dy = kCaptureMargin * hole.height();
    const QRectF area = hole.adjusted(-dx, -dy, dx, dy).intersected(screen);
    return area.isEmpty() ? QRectF() : area;
}

QPointF codeCentre(const NormalizedRect& box, const QRectF& area) {
    // The box's y counts up from the bottom of the captured image, so it is flipped: a midY of
    // 0.25 lies three quarters of the way down the area.
    return {area.left() + box.midX() * area.width(),
            area.top() + (1.0 - box.midY()) * area.height()};
}

std::optional<std::string> pickCode(const std::vector<QRDecoder::Code>& codes, const QRectF& area,
                                    const QRectF& hole) {
    const QPointF c = hole.center();
    std::optional<std::string> chosen;
    double best = std::numeric_limits<double>::infinity();
    for (const QRDecoder::Code& code : codes) {
        const QPointF at = codeCentre(code.box, area);
        // Inside the hole itself, edges included; the enlarged area does not count.
        if (at.x() < hole.left() || at.x() > hole.right() || at.y() < hole.top() ||
            at.y() > hole.bottom()) {
            continue;
        }
        const double distance = std::hypot(at.x() - c.x(), at.y() - c.y());
        // The comparison is strict, so among codes at equal distance the first one found is kept.
        if (distance < best) {
            best = distance;
            chosen = code.payload;
        }
    }
    return chosen;
}

} // namespace tallowin::loupe
