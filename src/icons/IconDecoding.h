// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decoding downloaded icon files, which are hostile input: only the web's icon formats, the
// size every frame declares checked before any pixel is decoded, at most a few frames.

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <span>
#include <string_view>

namespace tallowin {

/// Frames whose declared width or height exceeds this are never decoded (1024 x 1024 RGBA is
/// 4 MiB; icons are a few hundred pixels wide).
inline constexpr int kMaxIconFrameSide = 1024;
/// Frames of an icon file looked at; the rest are ignored.
inline constexpr int kMaxIconFrames = 32;

/// The image format of a file by its first bytes: "png", "ico", "gif", "jpeg" or "bmp";
/// empty text for anything else.
[[nodiscard]] std::string_view iconFileFormat(std::span<const std::uint8_t> bytes);

/// The largest frame a Windows icon file can describe.
inline constexpr int kMaxIcoFrameSide = 256;

/// Whether every PNG image inside a Windows icon file (among its first kMaxIconFrames
/// entries) declares a size within kMaxIcoFrameSide, as the format allows, and has chunks
/// that fit inside the file. The icon decoder hands those to the PNG decoder, whose size the
/// icon directory does not tell.
[[nodiscard]] bool embeddedImagesFit(std::span<const std::uint8_t> ico);

/// The widest frame of an icon file (the first of equal width), or a null image when the
/// bytes are no icon format, a frame or a PNG chunk is too large, or nothing decodes.
[[nodiscard]] QImage decodeIcon(const QByteArray& bytes);

} // namespace tallowin
