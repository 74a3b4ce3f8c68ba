// SPDX-License-Identifier: GPL-3.0-or-later
// QR decoding on pictures made here by qrencode and zint.

#include "CodeImages.h"
#include "capture/QRDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Both tools draw the test pictures. Without either, the test skips, except in CI, where it fails.
class QRDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"qrencode", "zint"}) {
            if (!haveTool(tool)) {
                if (inCI()) {
                    FAIL() << tool << " is not installed";
                }
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }
};

TEST_F(QRDecoderTest, APictureWithoutAQRCodeGivesNoCodes) {
    // A blank canvas and a null QImage both give an empty list.
    EXPECT_TRUE(QRDecoder::codes(whiteCanvas({400, 300})).empty());
    EXPECT_TRUE(QRDecoder::codes(QImage()).empty());
    // A one-dimensional barcode alone is not read.
    const QImage bar = barcode("TALLOWIN-1234");
    // The barcode must really have been drawn; otherwise the empty result below would prove
    // nothing.
    ASSERT_FALSE(bar.isNull());
    EXPECT_TRUE(QRDecoder::codes(bar).empty());
}

TEST_F(QRDecoderTest, OnlyTheQRCodeIsReadBesideABarcode) {
    QImage canvas = whiteCanvas({1000, 300});
    place(canvas, qrCode("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"), {150, 150});
    place(canvas, barcode("OTPAUTH-NOT-QR"), {650, 150});
    // Only the QR payload comes back. The barcode beside it, though readable text, is not among
    // the results.
    EXPECT_THAT(QRDecoder::payloads(canvas),
                ElementsAre("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"));
}

TEST_F(QRDecoderTest, ThreeCodesGiveThreeEntriesAndPayloadsInTheSameOrder) {
    QImage canvas = whiteCanvas({900, 300});
    place(canvas, qrCode("first"), {150, 150});
    place(canvas, qrCode("second"), {450, 150});
    place(canvas, qrCode("third"), {750, 150});
    // codes() returns one entry per symbol, and payloads() lists their texts in the same order as
    // codes().
    const std::vector<QRDecoder::Code> codes = QRDecoder::codes(canvas);
    ASSERT_EQ(codes.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& code : codes) {
        texts.push_back(code.payload);
    }
    EXPECT_THAT(texts, UnorderedElementsAre("first", "second", "third"));
    EXPECT_EQ(QRDecoder::payloads(canvas), texts);
    // Two identical codes are two entries.
    place(canvas, qrCode("first"), {450, 150});
    EXPECT_THAT(QRDecoder::payloads(canvas), UnorderedElementsAre("first", "first", "third"));
}

TEST_F(QRDecoderTest, TheTextIsKeptExactlyAsEncoded) {
    // Each text comes back byte for byte: no trimming, no case change, no change to non-ASCII
    // UTF-8 or to the line break.
    for (const std::string text : {"  Leading and trailing spaces  ", "MiXeD CaSe otpauth://TOTP/x",
                                   "caf\xC3\xA9 \xE2\x82\xAC 2FA", "line\nbreak"}) {
        // The same code is decoded from 32-bit, 8-bit grey, 24-bit and 1-bit pictures.
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8,
                                            QImage::Format_RGB888, QImage::Format_Mono}) {
            const QImage code = qrCode(text).convertToFormat(format);
            EXPECT_THAT(QRDecoder::payloads(code), ElementsAre(text)) << format;
        }
    }
}

TEST_F(QRDecoderTest, BoxesAreNormalisedWithALowerLeftOrigin) {
    // A 164-pixel code centred at (600, 100) of an 800 x 400 picture: its top-right
    // quarter.
    QImage canvas = whiteCanvas({800, 400});
    // The code is placed at (600, 100) of an 800 x 400 canvas.
    const QImage code = qrCode("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV", 4, false);
    place(canvas, code, {600, 100});
    const auto codes = QRDecoder::codes(canvas);
    ASSERT_EQ(codes.size(), 1u);
    const NormalizedRect& box = codes[0].box;
    EXPECT_GE(box.x, 0.5);
    EXPECT_GE(box.y, 0.5);
    // The x centre is 600/800 = 0.75. The box's y axis grows upwards, so a centre 100 pixels from
    // the top gives 1 - 100/400 = 0.75.
    EXPECT_NEAR(box.midX(), 600.0 / 800, 0.01);
    EXPECT_NEAR(box.midY(), 1.0 - 100.0 / 400, 0.01);
    // The box is the code without its quiet zone.
    const double modules = code.width() / 4.0 - 8;
    // A tolerance of 6 pixels allows for edge detection.
    EXPECT_NEAR(box.width * 800, modules * 4, 6);
    EXPECT_NEAR(box.height * 400, modules * 4, 6);
}

TEST_F(QRDecoderTest, ACodeWithBinaryContentIsSkipped) {
    QImage canvas = whiteCanvas({700, 300});
    // Eight raw non-text bytes are given with an explicit length, so the embedded bytes are kept.
    const QImage binary = qrCode(std::string("\xFF\xFE\x80\x81\x01\x02\xC0\xC1", 8), 4, true);
    ASSERT_FALSE(binary.isNull());
    place(canvas, binary, {150, 150});
    // A code whose content is not text gives no entry at all.
    EXPECT_TRUE(QRDecoder::codes(canvas).empty());
    place(canvas, qrCode("text beside it"), {500, 150});
    // A text code beside the skipped one is still read.
    EXPECT_THAT(QRDecoder::payloads(canvas), ElementsAre("text beside it"));
}

} // namespace
} // namespace tallowin::test
