// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loupe's fixed geometry and the arithmetic of one round: where the lens hole is, the
// rectangle captured around it, and which decoded code is under the lens. Coordinates are
// global logical pixels with a top-left origin (the desktop's own), y growing downwards.

#include "capture/QRDecoder.h"

#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

namespace tallowin::loupe {

inline constexpr double kPanelWidth = 268;
inline constexpr double kPanelHeight = 318;
/// The lens: an outer square drawn as a ring; its clear hole lies inside the ring.
inline constexpr double kLensLeft = 22;
inline constexpr double kLensTop = 18;
inline constexpr double kLensSide = 224;
inline constexpr double kRingWidth = 14;
inline constexpr double kHoleLeft = kLensLeft + kRingWidth;     // 36
inline constexpr double kHoleTop = kLensTop + kRingWidth;       // 32
inline constexpr double kHoleSide = kLensSide - 2 * kRingWidth; // 196
/// Each side of the capture grows by this share of the hole's side (2.6 times in all).
inline constexpr double kCaptureMargin = 0.8;

/// The panel's origin that puts its centre on the centre of `area`.
[[nodiscard]] QPointF panelOriginCentredOn(const QRectF& area);

/// The clear hole of the lens of a panel with this frame.
[[nodiscard]] QRectF lensHole(const QRectF& panelFrame);

/// The hole enlarged by kCaptureMargin of its size on every side, clipped to `screen`;
/// empty when they do not meet.
[[nodiscard]] QRectF captureArea(const QRectF& hole, const QRectF& screen);

/// The centre of a decoded code in global coordinates, for an image captured of `area`
/// (the code's box has a lower-left origin).
[[nodiscard]] QPointF codeCentre(const NormalizedRect& box, const QRectF& area);

/// The payload of the code whose centre lies inside `hole` nearest to the hole's centre;
/// on equal distance the earlier code wins. Nothing when no centre lies in the hole.
[[nodiscard]] std::optional<std::string> pickCode(const std::vector<QRDecoder::Code>& codes,
                                                  const QRectF& area, const QRectF& hole);

} // namespace tallowin::loupe
