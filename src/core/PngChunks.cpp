// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PngChunks.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tallowin {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 4> kEndChunk = {'I', 'E', 'N', 'D'};
/// Length, type and checksum around a chunk's data.
constexpr std::size_t kChunkFrame = 12;

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

} // namespace

bool isPngFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

bool pngChunksFit(std::span<const std::uint8_t> bytes) {
    // Bytes without the signature pass, because this check only guards PNG decoding.
    if (!isPngFile(bytes)) {
        return true;
    }
    std::size_t at = kSignature.size();
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        // Each chunk needs 12 bytes for length, type and checksum, so fewer left means the file
        // ends inside a chunk.
        if (left < kChunkFrame) {
            return false;
        }
        const std::uint32_t length = bigEndian32(bytes, at);
        // Subtracting from left rather than adding to at cannot overflow, since left ≥ 12 here.
        // Example: with 100 bytes left, a length of 89 exceeds 88 and fails.
        if (length > left - kChunkFrame) {
            return false;
        }
        // The type sits after the 4 length bytes; bytes after the end chunk go unchecked.
        if (std::equal(kEndChunk.begin(), kEndChunk.end(), bytes.begin() + at + 4)) {
            break;
        }
        at += kChunkFrame + length;
    }
    // Also reached when the last chunk ends exactly at the end of the bytes with no end chunk.
    return true;
}

} // namespace tallowin
