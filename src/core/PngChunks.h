// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A look at a PNG file's chunk lengths before any decoder sees it. libpng allocates and
// clears a chunk's declared length before reading its data, so a few hundred bytes that
// declare a 1.6 GB text chunk make it take 1.6 GB of memory.

#include <cstdint>
#include <span>

namespace tallowin {

/// Whether the bytes start with the PNG signature.
[[nodiscard]] bool isPngFile(std::span<const std::uint8_t> bytes);

/// Whether every chunk of a PNG file, up to its end chunk, fits inside the bytes given (so
/// nothing a decoder allocates for one chunk can exceed the file's own size). Bytes that are
/// no PNG file pass; a file cut off inside a chunk does not.
[[nodiscard]] bool pngChunksFit(std::span<const std::uint8_t> bytes);

} // namespace tallowin
