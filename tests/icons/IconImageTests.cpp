// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeakMemory.h"
#include "TestImages.h"
#include "icons/IconAnalysis.h"
#include "icons/IconDecoding.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using test::encoded;
using test::icoFile;
using test::logo;
using test::solidSquare;

// Tests the decoding of downloaded icon bytes and the analysis that finds an icon's visible
// content, on images drawn in memory by the test helpers. decodeIcon is checked for which frame of
// a multi-frame icon it returns, which formats it refuses, how it rejects oversized images from
// header sizes alone, and what truncated input gives. analyzeIcon, cropToContent, iconCandidate
// and normalizeIcon are checked on squares, logos, stripes and banners whose content boxes are
// known. whiteSquareWithLogo paints a blue square over the middle half of a white one; side 64
// gives a 32-pixel square at (16, 16).
QImage whiteSquareWithLogo(int side) {
    QImage image = solidSquare(side, Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(side / 4, side / 4, side / 2, side / 2), QColor(20, 90, 200));
    return image;
}

TEST(IconDecoding, TakesTheWidestFrameTheFirstOfEqualWidth) {
    // The frames are 16, 48 green, 48 blue and 32 pixels wide; the widest is 48, and of the two
    // 48s the first, green, wins.
    const QImage decoded =
        decodeIcon(icoFile({solidSquare(16, Qt::red), solidSquare(48, Qt::green),
                            solidSquare(48, Qt::blue), solidSquare(32, Qt::black)}));
    ASSERT_EQ(decoded.width(), 48);
    EXPECT_EQ(decoded.pixelColor(24, 24), QColor(Qt::green));

    // Single-image formats that sites do serve decode to their own size.
    EXPECT_EQ(decodeIcon(encoded(solidSquare(20, Qt::red), "jpeg")).width(), 20);
    EXPECT_EQ(decodeIcon(encoded(solidSquare(20, Qt::red), "bmp")).width(), 20);
}

TEST(IconDecoding, RefusesWhatIsNoIconOrTooLarge) {
    // Formats Qt reads but no site serves as an icon, text, nothing.
    EXPECT_TRUE(decodeIcon(encoded(solidSquare(8, Qt::red), "xpm")).isNull());
    // PPM, like XPM above, is refused even though Qt can read it.
    EXPECT_TRUE(decodeIcon(encoded(solidSquare(8, Qt::red), "ppm")).isNull());
    EXPECT_TRUE(decodeIcon("<html>not an image</html>").isNull());
    EXPECT_TRUE(decodeIcon({}).isNull());
    // Sizes are read from the headers and refused before any pixel is decoded.
    EXPECT_TRUE(decodeIcon(test::pngClaiming(50'000, 50'000)).isNull());
    // Exceeding the limit on one side is enough; the other side is only 16.
    EXPECT_TRUE(decodeIcon(test::pngClaiming(kMaxIconFrameSide + 1, 16)).isNull());
    // Exactly kMaxIconFrameSide is still accepted.
    EXPECT_FALSE(decodeIcon(encoded(solidSquare(kMaxIconFrameSide, Qt::red))).isNull());
    // Builds an icon file from the 6-byte header and its single 16-byte directory entry, appends a
    // PNG claiming 50 000 × 50 000, and writes the PNG's length into the entry's size field at
    // byte 8 of the entry.
    const QByteArray hugeInside = [] {
        QByteArray ico = icoFile({solidSquare(16, Qt::red)});
        ico.truncate(6 + 16);
        const QByteArray png = test::pngClaiming(50'000, 50'000);
        qToLittleEndian<quint32>(static_cast<quint32>(png.size()), ico.data() + 6 + 8);
        return ico + png;
    }();
    // embeddedImagesFit inspects the raw bytes and looks through the icon directory into the
    // embedded PNG's header.
    EXPECT_FALSE(
        embeddedImagesFit(std::span(reinterpret_cast<const std::uint8_t*>(hugeInside.data()),
                                    static_cast<std::size_t>(hugeInside.size()))));
    EXPECT_TRUE(decodeIcon(hugeInside).isNull());
    // A chunk that declares more than the file holds is refused before the PNG decoder
    // allocates it, alone or inside an icon file.
    QByteArray claimInside = icoFile({solidSquare(16, Qt::red)});
    claimInside.truncate(6 + 16);
    // The chunk's claimed length is far beyond the file's real size.
    const QByteArray claim = test::pngWithTextClaiming(0x64000025);
    qToLittleEndian<quint32>(static_cast<quint32>(claim.size()), claimInside.data() + 6 + 8);
    claimInside += claim;
    for (const QByteArray& file : {claim, claimInside}) {
        // PeakMemory measures peak growth while it is in scope, so a large allocation that is
        // freed again still counts against the 64 MiB bound.
        const test::PeakMemory memory;
        EXPECT_TRUE(decodeIcon(file).isNull());
        EXPECT_LT(memory.growthKB(), 64 * 1024) << "kilobytes more at the peak";
    }
    // A chunk claiming only 48 bytes fits in the file and leaves the icon decodable.
    EXPECT_FALSE(decodeIcon(test::pngWithTextClaiming(48)).isNull()) << "a chunk that fits";
    // An icon file describes frames of up to 256 pixels; a larger PNG inside one is refused.
    EXPECT_TRUE(decodeIcon(icoFile({solidSquare(300, Qt::red)})).isNull());
    // 256 pixels, the largest size an icon directory can describe, is accepted.
    EXPECT_EQ(decodeIcon(icoFile({solidSquare(256, Qt::red)})).width(), 256);
}

TEST(IconDecoding, TruncatedFilesGiveWhatStillDecodesOrNothing) {
    const QByteArray ico = icoFile({solidSquare(16, Qt::red), solidSquare(64, Qt::blue)});
    // Steps of 7 bytes sample prefixes from empty to almost whole; each gives nothing or one
    // complete frame, never an image of some other size.
    for (qsizetype size = 0; size < ico.size(); size += 7) {
        const QImage image = decodeIcon(ico.left(size));
        EXPECT_TRUE(image.isNull() || image.width() == 16 || image.width() == 64) << size;
    }
    // The first 40 bytes of a PNG give nothing.
    EXPECT_TRUE(decodeIcon(encoded(solidSquare(64, Qt::red)).left(40)).isNull());
}

// fullBleed and contentBox are the expected results, with contentBox in source-image pixels.
struct AnalysisCase {
    const char* name;
    QImage image;
    bool fullBleed;
    QRectF contentBox;
};

// Prints only the case name, so gtest doesn't dump the image.
void PrintTo(const AnalysisCase& c, std::ostream* out) {
    *out << c.name;
}

class IconAnalysisTest : public testing::TestWithParam<AnalysisCase> {};

TEST_P(IconAnalysisTest, FindsTheContentAndWhetherItFillsTheBox) {
    const std::optional<IconMetrics> metrics = analyzeIcon(GetParam().image);
    ASSERT_TRUE(metrics);
    // Full bleed means an edgeFill above kFullBleedEdgeFill; the actual value is printed on
    // failure.
    EXPECT_EQ(metrics->edgeFill > kFullBleedEdgeFill, GetParam().fullBleed) << metrics->edgeFill;
    const QRectF box = metrics->contentBox;
    const QRectF expected = GetParam().contentBox;
    // One analysed pixel spans width / 64 source pixels, and 0.01 absorbs rounding; for a
    // 128-pixel image the tolerance is 2.01.
    const double pixel = GetParam().image.width() / 64.0 + 0.01; // one analysed pixel
    EXPECT_NEAR(box.left(), expected.left(), pixel);
    EXPECT_NEAR(box.top(), expected.top(), pixel);
    EXPECT_NEAR(box.right(), expected.right(), pixel);
    EXPECT_NEAR(box.bottom(), expected.bottom(), pixel);
}

// The logo's box is 0.2 × 128 = 25.6 from each edge and 0.6 × 128 = 76.8 wide.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconAnalysisTest,
    testing::Values(
        AnalysisCase{"solidSquare", solidSquare(180, QColor(200, 30, 30)), true, {0, 0, 180, 180}},
        AnalysisCase{
            "logoOnTransparency", logo(128, QColor(30, 30, 30)), false, {25.6, 25.6, 76.8, 76.8}},
        // White is no ink: only the blue square inside counts, and it is solid.
        AnalysisCase{"whiteBackgroundWithASquare", whiteSquareWithLogo(64), true, {16, 16, 32, 32}},
        // Much wider than tall: no column of the ring is left to sample; the rows decide.
        AnalysisCase{"thinStripe",
                     [] {
                         // A full-width band 22 rows tall from row 50, on transparency.
                         QImage image(128, 128, QImage::Format_ARGB32);
                         image.fill(Qt::transparent);
                         QPainter(&image).fillRect(QRect(0, 50, 128, 22), Qt::darkGreen);
                         return image;
                     }(),
                     true,
                     {0, 50, 128, 22}}),
    [](const testing::TestParamInfo<AnalysisCase>& info) { return info.param.name; });

TEST(IconAnalysis, NothingVisibleGivesNoResult) {
    // Transparent, white (no ink), too faint at alpha 150, and the null image all count as having
    // nothing visible.
    EXPECT_FALSE(analyzeIcon(solidSquare(64, Qt::transparent)));
    EXPECT_FALSE(analyzeIcon(solidSquare(64, Qt::white)));
    EXPECT_FALSE(analyzeIcon(solidSquare(64, QColor(0, 0, 0, 150)))); // too transparent
    EXPECT_FALSE(analyzeIcon(QImage()));
}

TEST(IconAnalysis, CropsOutwardWithinTheImage) {
    const QImage image = solidSquare(100, Qt::red);
    // The crop rounds outward: x from 10.5 to 40.6 becomes 10 to 41 (31 wide), and y from 20.2 to
    // 60.2 becomes 20 to 61 (41 tall); the result starts at (0, 0) as its own image.
    EXPECT_EQ(cropToContent(image, QRectF(10.5, 20.2, 30.1, 40)).rect(), QRect(0, 0, 31, 41));
    // A box running past the edge is clipped, so 90 to 100 leaves 10 × 10.
    EXPECT_EQ(cropToContent(image, QRectF(90.5, 90.5, 50, 50)).size(), QSize(10, 10));
    // A box wholly outside the image leaves the whole image.
    EXPECT_EQ(cropToContent(image, QRectF(200, 200, 5, 5)).size(), QSize(100, 100));
}

TEST(IconAnalysis, CandidatesAreCroppedAndRoughlySquare) {
    // A 96-pixel logo inside a 128-pixel canvas is cropped to its disc.
    const QImage cropped = iconCandidate(encoded(logo(128, Qt::blue)));
    // About 0.6 × 128 = 76.8 pixels, the logo's disc, give or take the analysis tolerance.
    EXPECT_NEAR(cropped.width(), 77, 2);
    EXPECT_NEAR(cropped.height(), 77, 2);
    // A banner is refused (ratio 2.0), so is one just over the bound; 1.3 passes.
    EXPECT_TRUE(iconCandidate(encoded(solidSquare(64, Qt::red).scaled(64, 32))).isNull());
    // 64 / 45 ≈ 1.42 is just over the bound, while 65 / 50 = 1.3 passes; 64 / 44 ≈ 1.45 is refused
    // when it is taller than wide.
    EXPECT_TRUE(iconCandidate(encoded(solidSquare(64, Qt::red).scaled(64, 45))).isNull());
    EXPECT_FALSE(iconCandidate(encoded(solidSquare(65, Qt::red).scaled(65, 50))).isNull());
    EXPECT_TRUE(iconCandidate(encoded(solidSquare(64, Qt::red).scaled(44, 64))).isNull());
    // With no visible content there is no candidate.
    EXPECT_TRUE(iconCandidate(encoded(solidSquare(64, Qt::transparent))).isNull());
}

TEST(IconAnalysis, NormalizesTo128PixelsCentredOnTransparency) {
    // A 512 × 256 image scales to 128 × 64 and is centred vertically in rows 32 to 95, so rows 10
    // and 117 are transparent while (0, 33) is red at the left edge.
    const std::optional<QByteArray> png = normalizeIcon(solidSquare(512, Qt::red).scaled(512, 256));
    ASSERT_TRUE(png);
    const QImage stored = QImage::fromData(*png, "png");
    ASSERT_EQ(stored.size(), QSize(128, 128));
    EXPECT_EQ(stored.pixelColor(64, 10).alpha(), 0);
    EXPECT_EQ(stored.pixelColor(64, 64), QColor(Qt::red));
    EXPECT_EQ(stored.pixelColor(64, 117).alpha(), 0);
    EXPECT_EQ(stored.pixelColor(0, 33), QColor(Qt::red));

    // A 32-pixel icon is scaled up to fill all 128 pixels, corners included.
    const QImage small = QImage::fromData(*normalizeIcon(solidSquare(32, Qt::blue)), "png");
    EXPECT_EQ(small.size(), QSize(128, 128));
    EXPECT_EQ(small.pixelColor(0, 0), QColor(Qt::blue));
    // A null image gives no PNG.
    EXPECT_FALSE(normalizeIcon(QImage()));
}

} // namespace
} // namespace tallowin
