// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconDecoding.h"

#include "core/PngChunks.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cstdint>

namespace tallowin {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Reads `width` bytes from `at`, least significant first: bytes 0x02, 0x01 with width 2 give
// 0x0102 = 258. The caller keeps at + width within the span.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Taking long long means a 32-bit header value such as 0xFFFFFFFF stays positive and fails the
// limit instead of wrapping.
bool sideFits(long long side, int limit = kMaxIconFrameSide) {
    return side >= 0 && side <= limit;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

} // namespace

// PNG is tried first; ICO needs reserved 0, type 1 and a nonzero image count at offset 4. The
// returned names are the Qt format names passed to the reader.
std::string_view iconFileFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 4> ico = {0, 0, 1, 0};
    static constexpr std::array<std::uint8_t, 6> gif87 = {'G', 'I', 'F', '8', '7', 'a'};
    static constexpr std::array<std::uint8_t, 6> gif89 = {'G', 'I', 'F', '8', '9', 'a'};
    static constexpr std::array<std::uint8_t, 3> jpeg = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 2> bmp = {'B', 'M'};
    if (isPngFile(bytes)) {
        return "png";
    }
    if (startsWith(bytes, ico) && bytes.size() >= 6 && littleEndian(bytes, 4, 2) > 0) {
        return "ico";
    }
    if (startsWith(bytes, gif87) || startsWith(bytes, gif89)) {
        return "gif";
    }
    if (startsWith(bytes, jpeg)) {
        return "jpeg";
    }
    if (startsWith(bytes, bmp)) {
        return "bmp";
    }
    // An empty name means unknown, and decodeIcon then rejects the bytes.
    return {};
}

// Entries of 16 bytes follow the 6-byte header, each with its image's offset at byte 12; a file
// too short to hold the count has nothing to check.
bool embeddedImagesFit(std::span<const std::uint8_t> ico) {
    if (ico.size() < 6) {
        return true;
    }
    const std::size_t count =
        std::min<std::size_t>(littleEndian(ico, 4, 2), static_cast<std::size_t>(kMaxIconFrames));
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::size_t at = 6 + entry * 16;
        // An entry running past the end stops the scan, and entries after it are not looked at
        // either.
        if (at + 16 > ico.size()) {
            break;
        }
        const std::size_t offset = littleEndian(ico, at + 12, 4);
        // Offsets beyond the file and non-PNG images are skipped here.
        if (offset >= ico.size()) {
            continue;
        }
        const std::span<const std::uint8_t> image = ico.subspan(offset);
        if (!isPngFile(image)) {
            continue;
        }
        // A PNG's header chunk: signature, length, "IHDR", width, height (big-endian).
        if (!pngChunksFit(image) ||
            (image.size() >= 24 && (!sideFits(bigEndian32(image, 16), kMaxIcoFrameSide) ||
                                    !sideFits(bigEndian32(image, 20), kMaxIcoFrameSide)))) {
            return false;
        }
    }
    return true;
}

QImage decodeIcon(const QByteArray& bytes) {
    const std::string_view format = iconFileFormat(bytesOf(bytes));
    // Every size check runs before Qt is given any bytes to decode.
    if (format.empty() || !pngChunksFit(bytesOf(bytes)) ||
        (format == "ico" && !embeddedImagesFit(bytesOf(bytes)))) {
        return {};
    }
    QByteArray data = bytes; // shares the bytes; QBuffer wants a non-const array
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
    // The format sniffed above is kept, and no orientation transform is applied to the decoded
    // image.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);

    // A null QImage has width 0, so the first frame that fits beats it.
    QImage widest;
    for (int frame = 0; frame < kMaxIconFrames; ++frame) {
        // A frame is decoded only when its header gave a size that fits and beats the best.
        const QSize declared = reader.size();
        if (declared.isValid() && sideFits(declared.width()) && sideFits(declared.height()) &&
            declared.width() > widest.width()) {
            QImage image = reader.read();
            // The decoded size is checked again, since it can differ from the declared one.
            if (!image.isNull() && image.width() > widest.width() && sideFits(image.width()) &&
                sideFits(image.height())) {
                widest = std::move(image);
            }
        }
        // The frames of an animation share their size: the first one is enough.
        if (format != "ico" || !reader.jumpToNextImage()) {
            break;
        }
    }
    return widest;
}

} // namespace tallowin
