// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PngChunks.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tallowin {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// One chunk that declares `declared` bytes of data and holds `held` (checksum left zero:
/// only the structure is looked at).
Bytes chunk(const std::string& type, std::uint32_t declared, std::size_t held) {
    // Builds PNG-shaped byte strings from bare chunk headers and checks pngChunksFit, which tells
    // whether each chunk's declared length fits in the bytes given. `chunk` writes a big-endian
    // length and the four-letter type, then `held` zero bytes of data and a zero checksum, so
    // declared and real sizes can differ. `png` puts the eight-byte signature in front.
    Bytes out(8 + held + 4, 0);
    for (int i = 0; i < 4; ++i) {
        // Big-endian: i = 0 takes bits 24 to 31, so a length of 13 is written 00 00 00 0D.
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(declared >> (24 - 8 * i));
        out[static_cast<std::size_t>(4 + i)] =
            static_cast<std::uint8_t>(type[static_cast<std::size_t>(i)]);
    }
    return out;
}

Bytes png(const std::vector<Bytes>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : chunks) {
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

TEST(PngChunks, EveryChunkMustFitInsideTheFile) {
    const Bytes header = chunk("IHDR", 13, 13);
    const Bytes data = chunk("IDAT", 20, 20);
    const Bytes end = chunk("IEND", 0, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    };
    // From the cases: chunks after IEND aren't checked, ending exactly at a chunk's edge fits, and
    // input without the signature is reported as fitting. Only a chunk that runs past the end, or
    // a chunk header cut short, fails.
    const std::vector<Case> cases = {
        {"a whole file", png({header, data, end}), true},
        {"bytes after the end chunk", png({header, data, end, chunk("tEXt", 0xFFFFFFF0, 2)}), true},
        {"no end chunk, cut at a chunk's edge", png({header, data}), true},
        {"only the signature", png({}), true},
        {"no PNG at all", Bytes{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF}, true},
        {"a text chunk claiming 1.6 GB", png({header, data, chunk("tEXt", 0x64000025, 40), end}),
         false},
        {"the largest length there is", png({header, chunk("IDAT", 0xFFFFFFFF, 8), end}), false},
        {"one byte short", png({header, chunk("IDAT", 21, 20)}), false},
        {"cut inside a chunk's header",
         [&] {
             // A whole file without IEND, then just six of a chunk header's eight bytes.
             Bytes b = png({header, data});
             b.insert(b.end(), {0, 0, 0, 0, 'I', 'E'});
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pngChunksFit(c.bytes), c.fits) << c.name;
    }
}

} // namespace
} // namespace tallowin
