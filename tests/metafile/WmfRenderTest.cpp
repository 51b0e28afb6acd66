#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

enum : std::uint16_t {
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetPolyFillMode = 0x0106,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePen = 0x02FA,
    kCreateFont = 0x02FB,
    kCreateBrush = 0x02FC,
    kPolygon = 0x0324,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibStretchBlt = 0x0B41,
    kStretchDib = 0x0F43,
};

constexpr std::uint32_t kRed = colorRef(255, 0, 0);
constexpr std::uint32_t kSourceCopy = 0x00CC0020;

std::vector<std::int32_t> join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 100 × 100 pixel picture, one unit per pixel, with a red brush (slot 0) and no pen (slot 1).
WmfBuilder redCanvas() {
    WmfBuilder wmf(0, 0, 100, 100, 96);
    wmf.record(kCreateBrush, join(join({0}, words32(kRed)), {0}))
        .record(kSelectObject, {0})
        .record(kCreatePen, join({5, 0, 0}, words32(0)))
        .record(kSelectObject, {1});
    return wmf;
}

struct Probe {
    std::uint32_t x, y;
    Rgb color;
};

struct ShapeCase {
    std::string name;
    std::function<void(WmfBuilder&)> records;
    std::vector<Probe> probes;

    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class WmfShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WmfShapes, PaintsWhereExpected) {
    WmfBuilder wmf = redCanvas();
    GetParam().records(wmf);
    const Picture picture = render(wmf.finish());
    ASSERT_EQ(picture.width, 100u);
    ASSERT_EQ(picture.height, 100u);
    for (const Probe& p : GetParam().probes) {
        EXPECT_EQ(picture.at(p.x, p.y), p.color) << "at " << p.x << ", " << p.y;
    }
}

const Rgb kR = kRedRgb;
const Rgb kW = kWhiteRgb;

INSTANTIATE_TEST_SUITE_P(
    Cases, WmfShapes,
    ::testing::Values(
        ShapeCase{"Rectangle",
                  [](WmfBuilder& w) {
                      w.record(kRectangle, {40, 50, 10, 10});
                  },
                  {{30, 25, kR}, {60, 25, kW}, {30, 45, kW}, {5, 5, kW}}},
        ShapeCase{"Ellipse",
                  [](WmfBuilder& w) {
                      w.record(kEllipse, {80, 80, 20, 20});
                  },
                  {{50, 50, kR}, {22, 22, kW}, {78, 50, kR}, {85, 50, kW}}},
        ShapeCase{"RoundedRectangle",
                  [](WmfBuilder& w) {
                      w.record(kRoundRect, {40, 40, 90, 90, 10, 10});
                  },
                  {{50, 50, kR}, {11, 11, kW}, {50, 11, kR}}},
        ShapeCase{"PieTakesTheUpperRightQuarter",
                  [](WmfBuilder& w) {
                      w.record(kPie, {0, 50, 50, 100, 100, 100, 0, 0});
                  },
                  {{75, 25, kR}, {25, 25, kW}, {25, 75, kW}, {75, 75, kW}}},
        ShapeCase{"ChordCutsAlongItsLine",
                  [](WmfBuilder& w) {
                      w.record(kChord, {0, 50, 50, 100, 100, 100, 0, 0});
                  },
                  {{80, 20, kR}, {60, 40, kW}}},
        ShapeCase{"Polygon",
                  [](WmfBuilder& w) {
                      w.record(kPolygon, {3, 10, 10, 90, 10, 10, 90});
                  },
                  {{20, 20, kR}, {80, 80, kW}}},
        ShapeCase{"PolyPolygonAlternateLeavesTheHole",
                  [](WmfBuilder& w) {
                      w.record(kPolyPolygon, {2, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70,
                                              30, 70, 70, 30, 70});
                  },
                  {{20, 20, kR}, {50, 50, kW}}},
        ShapeCase{"PolyPolygonWindingFillsTheHole",
                  [](WmfBuilder& w) {
                      w.record(kSetPolyFillMode, {2});
                      w.record(kPolyPolygon, {2, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70,
                                              30, 70, 70, 30, 70});
                  },
                  {{20, 20, kR}, {50, 50, kR}}},
        ShapeCase{"WindowExtentScales",
                  [](WmfBuilder& w) {
                      w.record(kSetWindowOrg, {0, 0}).record(kSetWindowExt, {10, 10});
                      w.record(kRectangle, {5, 5, 0, 0});
                  },
                  {{45, 45, kR}, {55, 55, kW}}},
        ShapeCase{"WindowOriginShifts",
                  [](WmfBuilder& w) {
                      w.record(kSetWindowOrg, {-50, -50});
                      w.record(kRectangle, {20, 20, 0, 0});
                  },
                  {{60, 60, kR}, {10, 10, kW}}},
        ShapeCase{"ViewportOriginShifts",
                  [](WmfBuilder& w) {
                      w.record(kSetViewportOrg, {50, 50});
                      w.record(kRectangle, {20, 20, 0, 0});
                  },
                  {{60, 60, kR}, {10, 10, kW}}},
        ShapeCase{"RestoreDcUndoesTheScaling",
                  [](WmfBuilder& w) {
                      w.record(kSaveDc, {}).record(kSetWindowExt, {10, 10});
                      w.record(kRestoreDc, {-1}).record(kRectangle, {20, 20, 10, 10});
                  },
                  {{15, 15, kR}, {50, 50, kW}}},
        ShapeCase{"HatchedBrushDrawsEveryEighthRow",
                  [](WmfBuilder& w) {
                      w.record(kCreateBrush, join(join({2}, words32(kRed)), {0}));
                      w.record(kSelectObject, {2}).record(kRectangle, {100, 100, 0, 0});
                  },
                  {{50, 4, kR}, {50, 12, kR}, {50, 6, kW}, {50, 8, kW}}},
        ShapeCase{"LineWithAWidePen",
                  [](WmfBuilder& w) {
                      w.record(kCreatePen, join({0, 4, 0}, words32(0)));
                      w.record(kSelectObject, {2});
                      w.record(kMoveTo, {50, 10}).record(kLineTo, {50, 90});
                  },
                  {{50, 50, kBlackRgb}, {50, 51, kBlackRgb}, {50, 60, kW}, {5, 50, kW}}}),
    [](const auto& info) {
        return info.param.name;
    });

struct DibCase {
    std::string name;
    std::uint16_t bitCount;
    bool topDown;
    std::uint16_t function;

    friend void PrintTo(const DibCase& c, std::ostream* os) { *os << c.name; }
};

class WmfBitmaps : public ::testing::TestWithParam<DibCase> {};

// A 2 × 2 bitmap red, green / blue, white stretched over 80 × 80 pixels.
TEST_P(WmfBitmaps, StretchesQuadrantsInPlace) {
    const auto& c = GetParam();
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    if (c.bitCount == 1) {
        palette = {0xFF0000, 0x00FF00};
        pixels = {0, 1, 1, 0};
    } else if (c.bitCount <= 8) {
        palette = {0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00};
        pixels = {2, 3, 0, 1};
    }
    const auto dib = makeDib(c.bitCount, 2, 2, c.topDown, palette, pixels);
    WmfBuilder wmf(0, 0, 100, 100, 96);
    if (c.function == kStretchDib) {
        wmf.record(kStretchDib, join(words32(kSourceCopy), {0, 2, 2, 0, 0, 80, 80, 0, 0}), dib);
    } else {
        wmf.record(kDibStretchBlt, join(words32(kSourceCopy), {2, 2, 0, 0, 80, 80, 0, 0}), dib);
    }
    const Picture picture = render(wmf.finish());
    const Rgb expected[4] = {kRedRgb, kGreenRgb, kBlueRgb, kWhiteRgb};
    const Rgb oneBit[4] = {kRedRgb, kGreenRgb, kGreenRgb, kRedRgb};
    const Rgb* want = c.bitCount == 1 ? oneBit : expected;
    EXPECT_EQ(picture.at(20, 20), want[0]);
    EXPECT_EQ(picture.at(60, 20), want[1]);
    EXPECT_EQ(picture.at(20, 60), want[2]);
    EXPECT_EQ(picture.at(60, 60), want[3]);
    EXPECT_EQ(picture.at(90, 90), kWhiteRgb);
    EXPECT_EQ(picture.at(90, 20), kWhiteRgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, WmfBitmaps,
                         ::testing::Values(DibCase{"OneBit", 1, false, kStretchDib},
                                           DibCase{"FourBit", 4, false, kStretchDib},
                                           DibCase{"EightBit", 8, true, kStretchDib},
                                           DibCase{"TwentyFourBit", 24, false, kStretchDib},
                                           DibCase{"TwentyFourBitTopDown", 24, true,
                                                   kDibStretchBlt},
                                           DibCase{"ThirtyTwoBit", 32, false, kDibStretchBlt}),
                         [](const auto& info) {
                             return info.param.name;
                         });

TEST(WmfBitmaps, SourceRowsOfABottomUpBitmapCountFromItsBottom) {
    // Top row red, green; bottom row blue, white; stored bottom row first.
    const auto dib = makeDib(24, 2, 2, false, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    struct Case {
        std::int32_t x, y;
        Rgb color;
    };
    for (const Case c : {Case{0, 0, kBlueRgb}, Case{1, 1, kGreenRgb}, Case{0, 1, kRedRgb}}) {
        WmfBuilder wmf(0, 0, 100, 100, 96);
        wmf.record(kStretchDib, join(words32(kSourceCopy), {0, 1, 1, c.y, c.x, 80, 80, 0, 0}), dib);
        const Picture picture = render(wmf.finish());
        EXPECT_EQ(picture.at(40, 40), c.color) << c.x << ", " << c.y;
        EXPECT_EQ(picture.at(90, 90), kWhiteRgb);
    }
}

TEST(WmfText, DrawsTheStringInTheTextColour) {
    WmfBuilder wmf(0, 0, 100, 100, 96);
    std::vector<std::int32_t> font = {-40, 0, 0, 0, 700, 0, 0, 0, 0};
    wmf.record(kCreateFont, font, std::vector<std::uint8_t>{'S', 'a', 'n', 's', 0});
    wmf.record(kSelectObject, {0}).record(kSetBkMode, {1});
    const std::vector<std::uint8_t> text = {'H', 'H'};
    wmf.record(kTextOut, {2}, text, {10, 10});
    const Picture picture = render(wmf.finish());
    int dark = 0;
    for (std::uint32_t y = 10; y < 60; ++y) {
        for (std::uint32_t x = 10; x < 90; ++x) {
            const Rgb p = picture.at(x, y);
            dark += p.r < 128 && p.g < 128 && p.b < 128;
        }
    }
    EXPECT_GT(dark, 50);
    EXPECT_EQ(picture.at(5, 80), kWhiteRgb);
}

}  // namespace
}  // namespace vistrel::metafile::test
