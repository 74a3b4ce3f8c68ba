// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Images from outside (files the user picks, the desktop's screenshots) decoded with bounds:
// a picture whose declared size is over the pixel limit is refused before decoding, and the
// decoder itself works under an allocation limit, so a small file that claims a huge
// picture never takes the memory it asks for. A PNG file whose chunks claim more bytes than
// it holds is refused before the decoder allocates them.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tallowin {

struct ImageBounds {
    /// Pixels the picture may have (width × height).
    qint64 maxPixels = 40'000'000;
    /// What the decoder may allocate for one picture, in megabytes.
    int allocationLimitMB = 192;
};

/// The first picture in `bytes` (a multi-picture file gives its first), or a null image when
/// there is none, it cannot be decoded, it is over `bounds`, or it is a PNG file whose chunks
/// run past its end.
[[nodiscard]] QImage readFirstImage(const QByteArray& bytes, const ImageBounds& bounds = {});

} // namespace tallowin
