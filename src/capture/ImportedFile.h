// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a file picked for import holds, decided in this order: an encrypted backup (or vault
// file) that the envelope reader accepts; UTF-8 text that contains "otpauth://"; the first
// picture of an image file, with the QR codes in it. Reading and decoding can take a while
// (a large picture, a slow folder), so this runs on a worker thread.

#include "capture/BoundedImage.h"
#include "core/Bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tallowin {

struct ImportedFile {
    enum Kind {
        unreadable, ///< the file could not be read
        backup,     ///< `bytes` wait for the backup's password
        links,      ///< `text` holds setup links
        codes,      ///< `payloads` of the QR codes in its picture, in the decoder's order
        nothing,    ///< none of the above
    };
    Kind kind = nothing;
    Bytes bytes;
    std::string text;
    std::vector<std::string> payloads;
};

/// Files larger than this are not read.
inline constexpr std::size_t kMaxImportedFileBytes = 64u << 20;

/// Sorts `bytes` as described above.
[[nodiscard]] ImportedFile classifyImportedFile(Bytes bytes, const ImageBounds& bounds = {});

/// Reads the file at `path` (at most kMaxImportedFileBytes) and sorts it.
[[nodiscard]] ImportedFile readImportedFile(const std::filesystem::path& path,
                                            const ImageBounds& bounds = {});

} // namespace tallowin
