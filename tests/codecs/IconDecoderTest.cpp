#include <gtest/gtest.h>

#include "platform/codecs/Decoders.h"
#include "tests/codecs/DibFiles.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Png.h"

namespace vistrel::codecs {
namespace {

using support::Picture;
using test::IconEntryLayout;

const std::filesystem::path kIcons = support::dataDir() / "ico" / "image-rs";

auto nothingMasked = [](std::uint32_t, std::uint32_t) {
    return false;
};

Picture decodeBytes(const std::vector<std::uint8_t>& bytes) {
    auto decoder = openIcon(bytes);
    return support::decodeAll(*decoder);
}

// The references show the largest image; these files hold one image, or the largest is also
// the one nearest 32 x 32 (smile: 32 and 16; two-entry-order-test: two equal, the first wins).
TEST(IconDecoder, SuiteFilesMatchTheirReferences) {
    for (const char* name :
         {"bmp-24bpp-mask.ico", "bmp-32bpp-alpha.ico", "png-32bpp-alpha.ico", "png_l8.ico",
          "png_rgb8.ico", "smile.ico", "two-entry-order-test.ico", "lenient-bpp.ico"}) {
        SCOPED_TRACE(name);
        const Picture decoded = decodeBytes(support::readFile(kIcons / "images" / name));
        const Picture reference =
            support::readPng(kIcons / "reference" / (std::string(name) + ".png"));
        EXPECT_LE(support::maxDifference(decoded, reference), 1);
    }
}

TEST(IconDecoder, OtherSuiteFilesDecodeCleanly) {
    for (const char* name :
         {"bmp-32bpp-conflicting-and-mask.ico", "bmp_v5_with_icc.ico", "truncated_mask_32bpp.ico",
          "multiple_entries_with_different_bit_depth.ico"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(decodeBytes(support::readFile(kIcons / "images" / name)));
    }
}

TEST(IconDecoder, PicksTheImageNearestTheStandardSize) {
    const auto file =
        support::readFile(kIcons / "images" / "multiple_entries_with_different_bit_depth.ico");
    auto decoder = openIcon(file);  // 16, 24, 32 and 48 square, the 32 ones in 4, 8 and 32 bits
    EXPECT_EQ(decoder->width(), 32u);
    EXPECT_EQ(decoder->height(), 32u);

    // Entries told apart by colour: height first, then width, then depth, then file order.
    auto entry = [](std::uint8_t w, std::uint8_t h, std::uint16_t bits, std::uint8_t tag) {
        return IconEntryLayout{w, h, bits,
                               test::makeIconBitmap(1, 1, {tag, 0, 0}, 24, 255, nothingMasked)};
    };
    const struct {
        const char* what;
        std::vector<IconEntryLayout> entries;
        std::uint8_t tag;
        std::uint32_t width, height;
    } cases[] = {
        {"nearest height",
         {entry(16, 16, 32, 1), entry(40, 40, 32, 2), entry(0, 0, 32, 3)},
         2,
         40,
         40},
        {"0 means 256", {entry(0, 0, 32, 1), entry(255, 255, 32, 2)}, 2, 255, 255},
        {"height before width", {entry(32, 48, 32, 1), entry(200, 33, 32, 2)}, 2, 200, 33},
        {"then width", {entry(64, 32, 32, 1), entry(30, 32, 32, 2)}, 2, 30, 32},
        {"then depth",
         {entry(32, 32, 8, 1), entry(32, 32, 32, 2), entry(32, 32, 24, 3)},
         2,
         32,
         32},
        {"then the first", {entry(24, 24, 8, 1), entry(40, 40, 8, 2)}, 1, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = decodeBytes(test::makeIcon(c.entries));
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.at(0, 0)[0], c.tag);
    }
}

// The directory's size is the picture's; the image sits at the top left, the rest white.
TEST(IconDecoder, SizeComesFromTheDirectoryNotTheImage) {
    const auto image = test::makeIconBitmap(2, 2, {10, 20, 30}, 24, 255, nothingMasked);
    const Picture p = decodeBytes(test::makeIcon({{4, 3, 24, image}}));
    ASSERT_EQ(p.width, 4u);
    ASSERT_EQ(p.height, 3u);
    EXPECT_EQ(p.at(1, 1)[2], 30);
    EXPECT_EQ(p.at(2, 0)[0], 255);
    EXPECT_EQ(p.at(0, 2)[1], 255);

    const auto large = test::makeIconBitmap(8, 8, {10, 20, 30}, 24, 255, nothingMasked);
    const Picture cropped = decodeBytes(test::makeIcon({{2, 2, 24, large}}));
    EXPECT_EQ(cropped.rgb,
              (std::vector<std::uint8_t>{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}));
}

TEST(IconDecoder, MaskAndAlphaShowTheWhiteBehind) {
    auto diagonal = [](std::uint32_t x, std::uint32_t y) {
        return x == y;
    };
    const Picture masked = decodeBytes(
        test::makeIcon({{2, 2, 24, test::makeIconBitmap(2, 2, {0, 0, 0}, 24, 255, diagonal)}}));
    EXPECT_EQ(masked.rgb,
              (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));

    // With alpha the mask is not used; alpha 0 everywhere means no alpha, and the mask counts.
    const Picture half = decodeBytes(
        test::makeIcon({{1, 1, 32, test::makeIconBitmap(1, 1, {0, 100, 255}, 32, 128, diagonal)}}));
    EXPECT_EQ(half.rgb, (std::vector<std::uint8_t>{127, 177, 255}));
    const Picture noAlpha = decodeBytes(
        test::makeIcon({{2, 1, 32, test::makeIconBitmap(2, 1, {0, 100, 255}, 32, 0, diagonal)}}));
    EXPECT_EQ(noAlpha.rgb, (std::vector<std::uint8_t>{255, 255, 255, 0, 100, 255}));
}

TEST(IconDecoder, MalformedDirectoryRaises) {
    const auto image = test::makeIconBitmap(1, 1, {1, 2, 3}, 24, 255, nothingMasked);
    const auto good = test::makeIcon({{1, 1, 24, image}});
    auto changed = [&good](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    ASSERT_NO_THROW(decodeBytes(good));
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"reserved word set", changed(0, {1, 0})},
        {"cursor type", changed(2, {2, 0})},
        {"no entries", changed(4, {0, 0})},
        {"more entries than the file holds", changed(4, {9, 0})},
        {"image past the end", changed(6 + 8, {0xFF, 0xFF, 0, 0})},
        {"image inside the directory", changed(6 + 12, {6, 0, 0, 0})},
        {"empty image", changed(6 + 8, {0, 0, 0, 0})},
        {"cut inside the directory", std::vector<std::uint8_t>(good.begin(), good.begin() + 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(openIcon(c.bytes), DecodeError);
    }
}

// Only the directory is read on opening: a broken image fails when its rows are read.
TEST(IconDecoder, BrokenImageRaisesWhenRead) {
    std::vector<std::uint8_t> image(40, 0);
    image[0] = 41;  // no such header size
    const auto file = test::makeIcon({{16, 16, 32, image}});
    auto decoder = openIcon(file);
    EXPECT_EQ(decoder->height(), 16u);
    std::vector<std::uint8_t> row(16 * 3);
    EXPECT_THROW(decoder->readRow(row), DecodeError);
    EXPECT_THROW(decoder->readRow(row), DecodeError);  // and again, never reading a half-made state
}

// A grey PNG of width × height; its IEND chunk is the last 12 bytes.
std::vector<std::uint8_t> greyPng(std::uint32_t width, std::uint32_t height) {
    const std::vector<std::uint8_t> grey(std::size_t{width} * height, 90);
    return support::encodePng(width, height, 1, grey);
}

// A PNG image taller than its directory entry is still read to its end, so that damage after its
// image data raises as it does for one that fits.
TEST(IconDecoder, PngImageIsReadToItsEnd) {
    auto damaged = greyPng(16, 32);
    damaged[damaged.size() - 1] ^= 0x01;  // IEND's CRC
    for (const int height : {32, 16}) {
        SCOPED_TRACE(height);
        const auto entry = static_cast<std::uint8_t>(height);
        EXPECT_EQ(decodeBytes(test::makeIcon({{16, entry, 8, greyPng(16, 32)}})).at(3, 3)[0], 90);
        EXPECT_THROW(decodeBytes(test::makeIcon({{16, entry, 8, damaged}})), DecodeError);
    }
}

}  // namespace
}  // namespace vistrel::codecs
