// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an icon shows and how it is stored: the box of its visible content, whether that
// content runs to the box's edges (a coloured square, drawn edge to edge), cropping, and the
// 128 x 128 PNG kept in the cache.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <optional>

namespace tallowin {

/// The analysis of an icon: `contentBox` in the image's pixels from its top-left corner,
/// and the share of ink on a ring just inside that box (0...1).
struct IconMetrics {
    QRectF contentBox;
    double edgeFill = 0;
    friend bool operator==(const IconMetrics&, const IconMetrics&) = default;
};

/// Icons whose edgeFill is above this fill their tile edge to edge.
inline constexpr double kFullBleedEdgeFill = 0.8;
/// The side of the rendering the analysis works on.
inline constexpr int kAnalysisSide = 64;
/// The side of a stored icon.
inline constexpr int kStoredIconSide = 128;

/// Looks at `image` stretched to 64 x 64: ink is a pixel with alpha above 200 that is not
/// near-white (some colour channel at most 240). Nothing when there is no ink.
[[nodiscard]] std::optional<IconMetrics> analyzeIcon(const QImage& image);

/// `image` cut to `box` rounded outward to whole pixels (and kept within the image); the
/// whole image when that leaves nothing.
[[nodiscard]] QImage cropToContent(const QImage& image, const QRectF& box);

/// `image` scaled to fit 128 x 128 (aspect kept, centred on transparency) as PNG bytes;
/// nothing when it cannot be drawn or encoded.
[[nodiscard]] std::optional<QByteArray> normalizeIcon(const QImage& image);

/// A downloaded file as an icon candidate: its widest frame, cropped to its visible content,
/// when it has any and is roughly square (width / height strictly between 0.7 and 1.4); a
/// null image otherwise.
[[nodiscard]] QImage iconCandidate(const QByteArray& body);

} // namespace tallowin
