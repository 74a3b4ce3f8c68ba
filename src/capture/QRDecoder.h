// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The QR codes in one still image, each with its text and where it lies. Stateless: every
// call builds its own reader, so it may run on any thread.

#include <QImage>
#include <string>
#include <vector>

namespace tallowin {

/// A rectangle in normalised image coordinates (0...1 of the image's width and height)
/// with the origin at the image's lower-left corner and y growing upwards.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double midX() const { return x + width / 2; }
    [[nodiscard]] double midY() const { return y + height / 2; }
    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

namespace QRDecoder {

struct Code {
    /// The decoded text exactly as read: no trimming, no change of case.
    std::string payload;
    NormalizedRect box;
    friend bool operator==(const Code&, const Code&) = default;
};

/// The QR codes (no other symbology) in `image` that carry text, in the detector's order;
/// codes whose content is binary are skipped. Never fails: an unreadable or empty image
/// gives an empty list. Not sorted, not de-duplicated.
[[nodiscard]] std::vector<Code> codes(const QImage& image);

/// The payloads of codes(image), in the same order.
[[nodiscard]] std::vector<std::string> payloads(const QImage& image);

} // namespace QRDecoder
} // namespace tallowin
