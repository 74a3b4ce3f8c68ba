// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/BoundedImage.h"

#include "core/PngChunks.h"

#include <QBuffer>
#include <QImageReader>

namespace tallowin {

QImage readFirstImage(const QByteArray& bytes, const ImageBounds& bounds) {
    // A PNG whose chunks claim more bytes than the buffer holds is refused before the decoder
    // allocates anything for it.
    if (!pngChunksFit({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size())})) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setAllocationLimit(bounds.allocationLimitMB);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return {};
    }
    // An invalid size means the format declared none; this check is then skipped and only the one
    // after decoding applies. The product is taken in 64 bits because 50,000 × 50,000 is 2.5
    // billion, past a 32-bit int.
    const QSize size = reader.size();
    if (size.isValid() &&
        static_cast<qint64>(size.width()) * static_cast<qint64>(size.height()) > bounds.maxPixels) {
        return {};
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    // Checked again on the decoded picture, whose size may differ from the declared one after
    // auto-transform or when none was declared.
    if (static_cast<qint64>(image.width()) * static_cast<qint64>(image.height()) >
        bounds.maxPixels) {
        return {};
    }
    return image;
}

} // namespace tallowin
