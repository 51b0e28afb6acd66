#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

enum : std::uint32_t {
    kPolygon = 3,
    kSetWindowExtEx = 9,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kIntersectClipRect = 30,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kSelectObject = 37,
    kCreateBrushIndirect = 39,
    kRectangle = 43,
    kBeginPath = 59,
    kEndPath = 60,
    kFillPath = 62,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutW = 84,
    kPolygon16 = 86,
    kPolyPolygon16 = 91,
};

constexpr std::int32_t kNullPen = static_cast<std::int32_t>(0x80000008);
constexpr std::int32_t kRed = colorRef(255, 0, 0);

std::int32_t floatBits(float f) {
    return std::bit_cast<std::int32_t>(f);
}

// 100 × 100 pixels: a reference device of one pixel per millimetre and a 100 mm frame
// (or one of 10 pixels per millimetre and a 10 mm frame when fine), red brush, no pen.
EmfBuilder redCanvas(bool fine = false) {
    EmfBuilder emf = fine ? EmfBuilder({0, 0, 1000, 1000}, 1000, 1000, 100, 100)
                          : EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100);
    emf.record(kCreateBrushIndirect, {1, 0, kRed, 0})
        .record(kSelectObject, {1})
        .record(kSelectObject, {kNullPen});
    return emf;
}

struct Probe {
    std::uint32_t x, y;
    Rgb color;
};

struct ShapeCase {
    std::string name;
    bool fine;
    std::function<void(EmfBuilder&)> records;
    std::vector<Probe> probes;

    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class EmfShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EmfShapes, PaintsWhereExpected) {
    EmfBuilder emf = redCanvas(GetParam().fine);
    GetParam().records(emf);
    const Picture picture = render(emf.finish());
    ASSERT_EQ(picture.width, 100u);
    ASSERT_EQ(picture.height, 100u);
    for (const Probe& p : GetParam().probes) {
        EXPECT_EQ(picture.at(p.x, p.y), p.color) << "at " << p.x << ", " << p.y;
    }
}

const Rgb kR = kRedRgb;
const Rgb kW = kWhiteRgb;

INSTANTIATE_TEST_SUITE_P(
    Cases, EmfShapes,
    ::testing::Values(
        ShapeCase{"Rectangle",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kRectangle, {10, 10, 50, 40});
                  },
                  {{30, 25, kR}, {60, 25, kW}, {30, 45, kW}}},
        ShapeCase{"LoMetricCountsUpFromTheViewportOrigin",
                  true,
                  [](EmfBuilder& e) {
                      e.record(kSetMapMode, {2}).record(kSetViewportOrgEx, {0, 100});
                      e.record(kRectangle, {10, 10, 30, 30});
                  },
                  {{20, 80, kR}, {20, 20, kW}}},
        ShapeCase{"IsotropicKeepsTheAspect",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kSetMapMode, {7}).record(kSetWindowExtEx, {10, 10});
                      e.record(kSetViewportExtEx, {100, 50}).record(kRectangle, {0, 0, 10, 10});
                  },
                  {{45, 45, kR}, {70, 20, kW}}},
        ShapeCase{"AnisotropicStretches",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kSetMapMode, {8}).record(kSetWindowExtEx, {10, 10});
                      e.record(kSetViewportExtEx, {100, 50}).record(kRectangle, {0, 0, 10, 10});
                  },
                  {{45, 45, kR}, {70, 20, kR}, {70, 70, kW}}},
        ShapeCase{"WorldTransformScales",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kSetWorldTransform,
                               {floatBits(2), 0, 0, floatBits(2), floatBits(0), floatBits(0)});
                      e.record(kRectangle, {0, 0, 20, 20});
                  },
                  {{30, 30, kR}, {50, 50, kW}}},
        ShapeCase{"Polygon32",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kPolygon, {0, 0, 0, 0, 3, 10, 10, 90, 10, 10, 90});
                  },
                  {{20, 20, kR}, {80, 80, kW}}},
        ShapeCase{"Polygon16",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kPolygon16,
                               {0, 0, 0, 0, 3, 10 | (10 << 16), 90 | (10 << 16), 10 | (90 << 16)});
                  },
                  {{20, 20, kR}, {80, 80, kW}}},
        ShapeCase{"PolyPolygon16",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kPolyPolygon16, {0, 0, 0, 0, 2, 6, 3, 3, 10 | (10 << 16),
                                                40 | (10 << 16), 10 | (40 << 16), 60 | (60 << 16),
                                                90 | (60 << 16), 60 | (90 << 16)});
                  },
                  {{15, 15, kR}, {65, 65, kR}, {50, 50, kW}}},
        ShapeCase{"PathIsFilledAtFillPath",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kBeginPath, {}).record(kRectangle, {10, 10, 50, 50});
                      e.record(kEndPath, {}).record(kFillPath, {0, 0, 0, 0});
                  },
                  {{30, 30, kR}, {70, 70, kW}}},
        ShapeCase{"PathAloneDrawsNothing",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kBeginPath, {}).record(kRectangle, {10, 10, 50, 50});
                      e.record(kEndPath, {});
                  },
                  {{30, 30, kW}}},
        ShapeCase{"ClipRectangleLimitsPainting",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kIntersectClipRect, {0, 0, 50, 50});
                      e.record(kRectangle, {0, 0, 100, 100});
                  },
                  {{25, 25, kR}, {75, 75, kW}}},
        ShapeCase{"RestoreDcLiftsTheClip",
                  false,
                  [](EmfBuilder& e) {
                      e.record(kSaveDc, {}).record(kIntersectClipRect, {0, 0, 50, 50});
                      e.record(kRestoreDc, {-1}).record(kRectangle, {0, 0, 100, 100});
                  },
                  {{25, 25, kR}, {75, 75, kR}}}),
    [](const auto& info) {
        return info.param.name;
    });

TEST(EmfFrame, FrameOriginMapsToTheTopLeftPixel) {
    // Frame from 10 mm to 110 mm at one pixel per millimetre: device pixel 10 is bitmap pixel 0.
    EmfBuilder emf({1000, 1000, 11000, 11000}, 100, 100, 100, 100);
    emf.record(kCreateBrushIndirect, {1, 0, kRed, 0}).record(kSelectObject, {1});
    emf.record(kSelectObject, {kNullPen}).record(kRectangle, {10, 10, 30, 30});
    const Picture picture = render(emf.finish());
    EXPECT_EQ(picture.at(5, 5), kRedRgb);
    EXPECT_EQ(picture.at(25, 25), kWhiteRgb);
}

TEST(EmfBitmaps, StretchDiBitsPlacesQuadrants) {
    const auto dib = makeDib(24, 2, 2, false, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    const std::int32_t header = 80;
    EmfBuilder emf({0, 0, 10000, 10000}, 100, 100, 100, 100);
    // bounds; dest x, y; src x, y, w, h; header and bits offsets and sizes; usage; rop; dest w, h
    emf.record(kStretchDiBits,
               {0, 0, 0, 0, 10, 10, 0, 0, 2, 2, header, 40, header + 40,
                static_cast<std::int32_t>(dib.size() - 40), 0, 0x00CC0020, 80, 80},
               dib);
    const Picture picture = render(emf.finish());
    EXPECT_EQ(picture.at(30, 30), kRedRgb);
    EXPECT_EQ(picture.at(70, 30), kGreenRgb);
    EXPECT_EQ(picture.at(30, 70), kBlueRgb);
    EXPECT_EQ(picture.at(70, 70), kWhiteRgb);
    EXPECT_EQ(picture.at(5, 5), kWhiteRgb);
    EXPECT_EQ(picture.at(70, 95), kWhiteRgb);
}

TEST(EmfText, DrawsUtf16TextAtTheFontHeight) {
    EmfBuilder emf({0, 0, 10000, 10000}, 100, 100, 100, 100);
    std::vector<std::int32_t> font = {2, -40, 0, 0, 0, 700, 0, 0};
    font.resize(font.size() + 16, 0);  // empty face name
    emf.record(kExtCreateFontIndirectW, font).record(kSelectObject, {2});
    emf.record(kSetBkMode, {1});
    const std::vector<std::uint8_t> text = {'H', 0, 0x14, 0x20};  // "H" and an en dash
    // bounds, graphics mode, x and y scale, reference point, chars, string offset, options,
    // rectangle, dx offset
    emf.record(kExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 0}, text);
    const Picture picture = render(emf.finish());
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

// Strings the rasteriser would refuse (a lone surrogate, non-characters) must not stop the
// drawing that follows them.
TEST(EmfText, UndrawableCharactersDoNotStopLaterDrawing) {
    const std::vector<std::vector<std::uint8_t>> strings = {
        {0x00, 0xD8, 'A', 0}, {0xFF, 0xFF, 'A', 0}, {0xD0, 0xFD, 'A', 0}};
    for (const auto& text : strings) {
        EmfBuilder emf = redCanvas();
        emf.record(kExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 0}, text);
        emf.record(kRectangle, {50, 50, 90, 90});
        EXPECT_EQ(render(emf.finish()).at(70, 70), kRedRgb);
    }
}

TEST(EmfWork, ManyFullPictureFillsAreRefused) {
    EmfBuilder emf = redCanvas();
    for (int i = 0; i < 10'000; ++i) {
        emf.record(kRectangle, {-10, -10, 110, 110});
    }
    EXPECT_THROW(render(emf.finish()), codecs::DecodeError);
}

}  // namespace
}  // namespace vistrel::metafile::test
