#include "imaging/Scaling.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vistrel::imaging {
namespace {

struct SizeCase {
    std::uint32_t width, height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
};

class OutputSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(OutputSizeTest, ScalesToHeight1080RoundingHalfToEven) {
    const SizeCase& c = GetParam();
    const auto size = outputSize(c.width, c.height);
    ASSERT_EQ(size.has_value(), c.expected.has_value());
    if (size) {
        EXPECT_EQ(size->width, c.expected->first);
        EXPECT_EQ(size->height, c.expected->second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, OutputSizeTest,
    testing::Values(SizeCase{4000, 3000, {{1440, 1080}}}, SizeCase{3000, 4000, {{810, 1080}}},
                    SizeCase{5, 2160, {{2, 1080}}},  // 2.5 rounds to even 2
                    SizeCase{7, 2160, {{4, 1080}}},  // 3.5 rounds to even 4
                    SizeCase{3, 2160, {{2, 1080}}},  // 1.5 rounds to 2
                    SizeCase{1920, 1080, {{1920, 1080}}}, SizeCase{1921, 1081, {{1919, 1080}}},
                    SizeCase{100, 319, std::nullopt}, SizeCase{100, 320, {{100, 320}}},
                    SizeCase{1, 2159, {{1, 1080}}},   // 0.50023 rounds up
                    SizeCase{1, 2160, std::nullopt},  // 0.5 rounds to even 0
                    SizeCase{1, 5000, std::nullopt},
                    // The product exceeds 32 bits; the rounding stays exact.
                    SizeCase{4'000'000'000u, 2160, {{2'000'000'000u, 1080}}},
                    SizeCase{4'000'000'001u, 2160, {{2'000'000'000u, 1080}}},
                    SizeCase{4'000'000'003u, 2160, {{2'000'000'002u, 1080}}}));

// Pixels encode their own coordinates; counts which rows were decoded and which skipped.
class CoordinateDecoder : public codecs::RowDecoder {
  public:
    CoordinateDecoder(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    void readRow(std::span<std::uint8_t> rgb) override {
        EXPECT_LT(next_, height_);
        for (std::uint32_t x = 0; x < width_; ++x) {
            rgb[x * 3] = static_cast<std::uint8_t>(x >> 8);
            rgb[x * 3 + 1] = static_cast<std::uint8_t>(x);
            rgb[x * 3 + 2] = static_cast<std::uint8_t>(next_);
        }
        decoded.push_back(next_++);
    }
    void skipRows(std::uint32_t count) override {
        next_ += count;
        skipped += count;
    }
    std::uint32_t consumed() const { return next_; }
    std::vector<std::uint32_t> decoded;
    std::uint32_t skipped = 0;

  private:
    std::uint32_t width_, height_, next_ = 0;
};

struct SampleCase {
    std::uint32_t destinationX, destinationY, sourceX, sourceY;
};

TEST(SampleRows, PointSamplesNearestCentresAndDecodesOnlyThoseRows) {
    CoordinateDecoder picture(4000, 3000);
    std::vector<std::vector<std::uint8_t>> rows;
    sampleRows(picture, {1440, 1080}, [&](std::span<const std::uint8_t> row) {
        rows.emplace_back(row.begin(), row.end());
    });
    ASSERT_EQ(rows.size(), 1080u);
    EXPECT_EQ(picture.decoded.size(), 1080u);
    EXPECT_EQ(picture.skipped, 3000u - 1080);
    // (⌊(2x+1)·4000 ÷ 2880⌋, ⌊(2y+1)·3000 ÷ 2160⌋)
    for (const SampleCase& c :
         {SampleCase{0, 0, 1, 1}, SampleCase{1, 1, 4, 4}, SampleCase{720, 540, 2001, 1501},
          SampleCase{1439, 1079, 3998, 2998}, SampleCase{2, 2, 6, 6}, SampleCase{3, 3, 9, 9}}) {
        const std::uint8_t* pixel = rows[c.destinationY].data() + c.destinationX * 3;
        EXPECT_EQ((pixel[0] << 8) | pixel[1], int(c.sourceX)) << c.destinationX;
        EXPECT_EQ(pixel[2], std::uint8_t(c.sourceY)) << c.destinationY;
    }
}

TEST(SampleRows, PassesLowPicturesThroughUnchanged) {
    CoordinateDecoder picture(300, 1080);
    std::uint32_t count = 0;
    sampleRows(picture, {300, 1080}, [&](std::span<const std::uint8_t> row) {
        ASSERT_EQ(row.size(), 900u);
        EXPECT_EQ(row[3 * 299 + 1], 299 % 256);
        EXPECT_EQ(row[2], std::uint8_t(count));
        ++count;
    });
    EXPECT_EQ(count, 1080u);
    EXPECT_EQ(picture.skipped, 0u);
}

// Decoders check what follows the pixels (PNG's chunks after the image data) only once the last
// row is passed: the rows below the last one sampled must be skipped, not left unread. Above 2160
// rows the last row sampled is no longer the last row.
TEST(SampleRows, PassesEveryRowOfThePicture) {
    for (const std::uint32_t height : {1080u, 2160u, 2161u, 4000u, 40'000u}) {
        CoordinateDecoder whole(100, height);
        const OutputSize size = *outputSize(100, height);
        sampleRows(whole, size, [](std::span<const std::uint8_t>) {});
        EXPECT_EQ(whole.consumed(), height) << height;

        // The lower part of a split decoding ends the picture too; the upper part stops early.
        CoordinateDecoder lower(100, height);
        sampleRows(lower, size, size.height * 7 / 10, size.height,
                   [](std::span<const std::uint8_t>) {});
        EXPECT_EQ(lower.consumed(), height) << height;
        CoordinateDecoder upper(100, height);
        sampleRows(upper, size, 0, size.height / 2, [](std::span<const std::uint8_t>) {});
        EXPECT_LT(upper.consumed(), height / 2 + 2) << height;
    }
}

}  // namespace
}  // namespace vistrel::imaging
