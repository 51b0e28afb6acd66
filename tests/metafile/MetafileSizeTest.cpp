#include <gtest/gtest.h>

#include "platform/codecs/RowDecoder.h"
#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

struct WmfSizeCase {
    std::int16_t left, top, right, bottom;
    std::uint16_t unitsPerInch;
    std::uint32_t width, height;
};

class WmfSize : public ::testing::TestWithParam<WmfSizeCase> {};

TEST_P(WmfSize, BoundingBoxAt96PixelsPerInch) {
    const auto& c = GetParam();
    const auto file = WmfBuilder(c.left, c.top, c.right, c.bottom, c.unitsPerInch).finish();
    const auto decoder = openMetafile(file);
    EXPECT_EQ(decoder->width(), c.width);
    EXPECT_EQ(decoder->height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WmfSize,
    ::testing::Values(WmfSizeCase{0, 0, 1440, 960, 1440, 96, 64},  // twips
                      WmfSizeCase{-100, 50, 100, 150, 96, 200, 100},
                      WmfSizeCase{100, 150, -100, 50, 96, 200, 100},  // box given backwards
                      // 3 × 96 / 192 = 1.5 and 5 × 96 / 192 = 2.5: halves go away from zero.
                      WmfSizeCase{0, 0, 3, 5, 192, 2, 3},
                      // 1000 × 96 / 254 = 377.95
                      WmfSizeCase{0, 0, 1000, 1000, 254, 378, 378}));

struct EmfSizeCase {
    std::array<std::int32_t, 4> frame;
    std::int32_t pixelsX, pixelsY, mmX, mmY;
    std::uint32_t width, height;
};

class EmfSize : public ::testing::TestWithParam<EmfSizeCase> {};

TEST_P(EmfSize, FrameAtReferenceDeviceResolution) {
    const auto& c = GetParam();
    const auto file = EmfBuilder(c.frame, c.pixelsX, c.pixelsY, c.mmX, c.mmY).finish();
    const auto decoder = openMetafile(file);
    EXPECT_EQ(decoder->width(), c.width);
    EXPECT_EQ(decoder->height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmfSize,
    ::testing::Values(EmfSizeCase{{0, 0, 21000, 29700}, 1000, 2000, 250, 500, 840, 1188},
                      EmfSizeCase{{-5000, -1000, 5000, 1000}, 1920, 1080, 320, 180, 600, 120},
                      // 1.5 mm and 2.5 mm at one pixel per millimetre round away from zero.
                      EmfSizeCase{{0, 0, 150, 250}, 10, 10, 10, 10, 2, 3},
                      // 1.49 mm rounds down.
                      EmfSizeCase{{100, 100, 249, 249}, 10, 10, 10, 10, 1, 1}));

TEST(MetafileSize, PicturesWithoutPixelsOrOverTheLimitAreRejected) {
    const std::vector<std::vector<std::uint8_t>> files = {
        WmfBuilder(0, 0, 1, 1, 1000).finish(),        // 0.096 pixels
        WmfBuilder(0, 0, 30000, 30000, 96).finish(),  // 900 million pixels
        WmfBuilder(0, 0, 32000, 10, 90).finish(),     // wider than a bitmap can be
        EmfBuilder({0, 0, 0, 1000}, 10, 10, 10, 10).finish(),
        EmfBuilder({0, 0, 2000000, 2000000}, 10, 10, 1, 1).finish(),
    };
    for (const auto& file : files) {
        EXPECT_THROW(openMetafile(file), codecs::DecodeError);
    }
}

}  // namespace
}  // namespace vistrel::metafile::test
