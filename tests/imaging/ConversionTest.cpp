#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "ConversionFixture.h"
#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"
#include "imaging/SaveAsJpeg.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/RowDecoder.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Png.h"

namespace vistrel::imaging {
namespace {

using namespace std::chrono_literals;
using support::dataPath;
using support::readFile;
using support::writeFile;
using testing::decodeJpegFile;
using testing::encodeJpeg;
using testing::TempDir;

struct SizeCase {
    std::uint32_t width, height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
};

class ConversionSizeTest : public ConversionTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ConversionSizeTest, ScalesTallPicturesAndSkipsLowOnes) {
    const SizeCase& c = GetParam();
    const bool converted = convert(encodeJpeg(c.width, c.height, pattern));
    ASSERT_EQ(converted, c.expected.has_value());
    if (!converted) {
        EXPECT_TRUE(output.entries().empty());
        return;
    }
    EXPECT_EQ(outputPath, output.path() + FixedName());
    EXPECT_EQ(output.entries(), std::vector<std::string>{FixedName()});
    const support::Picture image = decodeJpegFile(outputPath);
    EXPECT_EQ(image.width, c.expected->first);
    EXPECT_EQ(image.height, c.expected->second);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ConversionSizeTest,
    ::testing::Values(SizeCase{4000, 3000, {{1440, 1080}}}, SizeCase{3000, 4000, {{810, 1080}}},
                      SizeCase{5, 2160, {{2, 1080}}}, SizeCase{7, 2160, {{4, 1080}}},
                      SizeCase{600, 1080, {{600, 1080}}}, SizeCase{600, 1081, {{599, 1080}}},
                      SizeCase{400, 319, std::nullopt}, SizeCase{400, 320, {{400, 320}}},
                      // Width rounding to 0 is refused, not written empty.
                      SizeCase{1, 2160, std::nullopt}, SizeCase{1, 2159, {{1, 1080}}}));

TEST_F(ConversionTest, OutputKeepsThePixelsItSamples) {
    // 800 × 2160 halves exactly: destination (x, y) takes source (2x, 2y); points in the middle
    // of the flat blocks.
    ASSERT_TRUE(convert(encodeJpeg(800, 2160, pattern)));
    const support::Picture image = decodeJpegFile(outputPath);
    for (const auto& [x, y] : {std::pair{8u, 8u}, std::pair{56u, 24u}, std::pair{392u, 1072u}}) {
        const auto expected = pattern(2 * x, 2 * y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(image.at(x, y)[c], expected[c], 8) << x << "," << y;
        }
    }
}

TEST_F(ConversionTest, OutputIsBaselineJfif420WithThreeComponentsAndNoMetadata) {
    // A grey source that carries an EXIF segment.
    auto source = encodeJpeg(500, 1200, pattern, 1);
    const std::vector<std::uint8_t> exif{0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0,
                                         0,    'M',  'M',  0,    42,  0,   0,   0,   8};
    source.insert(source.begin() + 2, exif.begin(), exif.end());
    ASSERT_TRUE(convert(source));

    const auto segments = testing::jpegSegments(readFile(outputPath));
    std::vector<std::uint8_t> markers;
    for (const auto& segment : segments) {
        markers.push_back(segment.marker);
    }
    // APP0, two quantisation tables, SOF0, four Huffman tables, one scan, EOI.
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4,
                                                  0xDA, 0xD9}));
    const auto& jfif = segments[0].payload;
    EXPECT_EQ(std::vector<std::uint8_t>(jfif.begin(), jfif.begin() + 12),
              (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1}));
    // Quality 80 scales the standard tables to 40 %: 16 → 6 (luma), 17 → 7 (chroma).
    EXPECT_EQ(segments[1].payload[1], 6);
    EXPECT_EQ(segments[2].payload[1], 7);
    const auto& frame = segments[3].payload;
    EXPECT_EQ(frame[0], 8);  // precision
    EXPECT_EQ((frame[1] << 8) | frame[2], 1080);
    EXPECT_EQ((frame[3] << 8) | frame[4], 450);
    ASSERT_EQ(frame[5], 3);
    EXPECT_EQ(frame[7], 0x22);   // Y 2 × 2
    EXPECT_EQ(frame[10], 0x11);  // Cb
    EXPECT_EQ(frame[13], 0x11);  // Cr
}

TEST_F(ConversionTest, TruncatedJpegIsConvertedWithGreyRest) {
    auto bytes = encodeJpeg(400, 640, pattern);
    bytes.resize(bytes.size() / 3);
    ASSERT_TRUE(convert(bytes));
    const support::Picture image = decodeJpegFile(outputPath);
    ASSERT_EQ(image.height, 640u);
    EXPECT_NEAR(image.at(200, 630)[0], 128, 2);
    EXPECT_NEAR(image.at(200, 630)[1], 128, 2);
    EXPECT_NEAR(image.at(4, 4)[2], 90, 8);
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A narrow RGB PNG with a tEXt chunk between its image data and IEND.
std::vector<std::uint8_t> pngWithTextAfterImage(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 97);
    }
    std::vector<std::uint8_t> file = support::encodePng(width, height, 3, rgb);
    static constexpr char kChunk[] = "tEXtNote\0damaged?";  // type, keyword, text
    constexpr std::size_t kChunkBytes = sizeof kChunk - 1;
    std::vector<std::uint8_t> text;
    text.reserve(4 + kChunkBytes + 4);
    putBigEndian(text, kChunkBytes - 4);
    for (std::size_t i = 0; i < kChunkBytes; ++i) {
        text.push_back(static_cast<std::uint8_t>(kChunk[i]));
    }
    putBigEndian(text, crc32(std::span(text).subspan(4)));
    file.insert(file.end() - 12, text.begin(), text.end());  // IEND is the last 12 bytes
    return file;
}

enum class PngTail { intact, badCrcAfterImageData, cutBeforeIend };

struct PngTailCase {
    const char* name;
    std::uint32_t height;
    PngTail tail;
};

class PngTailTest : public ConversionTest, public ::testing::WithParamInterface<PngTailCase> {};

// The chunks after the image data are checked whatever the picture's height, also when the rows
// below the last one sampled need not be decoded for the output.
TEST_P(PngTailTest, DamageAfterTheImageDataRaisesAsForALowPicture) {
    const PngTailCase& c = GetParam();
    auto file = pngWithTextAfterImage(16, c.height);
    if (c.tail == PngTail::badCrcAfterImageData) {
        file[file.size() - 12 - 1] ^= 0x01;  // the last byte of tEXt's CRC
    } else if (c.tail == PngTail::cutBeforeIend) {
        file.resize(file.size() - 12);
    }
    if (c.tail == PngTail::intact) {
        EXPECT_TRUE(convert(file));
    } else {
        EXPECT_THROW(convert(file), codecs::DecodeError);
        EXPECT_TRUE(output.entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Heights, PngTailTest,
    ::testing::Values(PngTailCase{"LowIntact", 600, PngTail::intact},
                      PngTailCase{"LowBadCrc", 600, PngTail::badCrcAfterImageData},
                      PngTailCase{"LowCut", 600, PngTail::cutBeforeIend},
                      PngTailCase{"TallIntact", 4000, PngTail::intact},
                      PngTailCase{"TallBadCrc", 4000, PngTail::badCrcAfterImageData},
                      PngTailCase{"TallCut", 4000, PngTail::cutBeforeIend}),
    [](const auto& info) {
        return std::string(info.param.name);
    });

TEST_F(ConversionTest, NamesAreUniqueAndNeverReplaceAFile) {
    const auto bytes = encodeJpeg(400, 400, pattern);
    const std::string taken = output.path() + FixedName();
    const std::vector<std::uint8_t> someoneElses{'k', 'e', 'e', 'p'};
    writeFile(taken, someoneElses);

    ASSERT_TRUE(convert(bytes));
    EXPECT_EQ(outputPath, output.path() + FixedName(1));
    ASSERT_TRUE(convert(bytes));
    EXPECT_EQ(outputPath, output.path() + FixedName(2));
    EXPECT_EQ(readFile(taken), someoneElses);
    EXPECT_EQ(output.entries().size(), 3u);
}

TEST_F(ConversionTest, NextMillisecondCarriesIntoTheNextSecond) {
    const Clock lateInSecond = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767) + 999ms);
    };
    const auto bytes = encodeJpeg(400, 400, pattern);
    writeFile(sources.path() + "a", bytes);
    ASSERT_TRUE(ProcessImage(sources.path() + "a", output.path(), outputPath, lateInSecond));
    ASSERT_TRUE(ProcessImage(sources.path() + "a", output.path(), outputPath, lateInSecond));
    EXPECT_EQ(outputPath, output.path() + outputBaseName(lateInSecond() + 1ms) + ".jpg");
    EXPECT_TRUE(outputPath.ends_with("000.jpg")) << outputPath;
}

TEST_F(ConversionTest, MissingWorkingFolderRaises) {
    const auto bytes = encodeJpeg(400, 400, pattern);
    writeFile(sources.path() + "a", bytes);
    EXPECT_THROW(
        ProcessImage(sources.path() + "a", output.path() + "missing/", outputPath, kFixedClock),
        std::exception);
}

TEST_F(ConversionTest, NotUsableFilesReturnFalseWithoutRaising) {
    EXPECT_FALSE(convert({}));
    const std::string text = "just some text, long enough to pass the forty-four byte test";
    EXPECT_FALSE(
        convert(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_FALSE(ProcessImage(sources.path(), output.path(), outputPath, kFixedClock));  // a folder
    EXPECT_TRUE(output.entries().empty());
}

TEST_F(ConversionTest, IconIsNeverConverted) {
    EXPECT_FALSE(convert(readFile(dataPath("ico/image-rs/images/smile.ico"))));
    EXPECT_TRUE(output.entries().empty());
}

}  // namespace
}  // namespace vistrel::imaging
