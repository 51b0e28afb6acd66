// The records WMF and EMF have in common draw the same pixels in both formats: each case writes
// one drawing in each format's operand order (WMF 16-bit and mostly y first, EMF 32-bit and x
// first) onto a 100 × 100 picture of one unit per pixel.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

namespace wmf {
enum : std::uint16_t {
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kSetBkColor = 0x0201,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePen = 0x02FA,
    kCreateBrush = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kExtTextOut = 0x0A32,
    kStretchDib = 0x0F43,
};
}  // namespace wmf

constexpr std::int32_t kRed = colorRef(255, 0, 0);
constexpr std::int32_t kBlue = colorRef(0, 0, 255);
constexpr std::uint32_t kSourceCopy = 0x00CC0020;
constexpr std::uint32_t kAnisotropic = 8;

std::vector<std::int32_t> join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both start with a solid red brush and no pen. New objects go to the next free slot in a WMF
// (2, 3, ...) and are given slots 2, 3, ... in an EMF, so that the cases' numbers match.
WmfBuilder wmfCanvas() {
    WmfBuilder w(0, 0, 100, 100, 96);
    w.record(wmf::kCreateBrush, join(join({0}, words32(kRed)), {0}))
        .record(wmf::kSelectObject, {0})
        .record(wmf::kCreatePen, join({5, 0, 0}, words32(0)))
        .record(wmf::kSelectObject, {1});
    return w;
}

EmfBuilder emfCanvas() {
    EmfBuilder e({0, 0, 10000, 10000}, 100, 100, 100, 100);
    e.record(emf::kCreateBrushIndirect, {0, 0, kRed, 0})
        .record(emf::kSelectObject, {0})
        .record(emf::kSelectObject, {emf::kNullPen});
    return e;
}

// Pens, brushes and bitmaps written the same way in either format.
void wmfPen(WmfBuilder& w, std::int32_t style, std::int32_t width, std::uint32_t color) {
    w.record(wmf::kCreatePen, join({style, width, 0}, words32(color)));
}

void emfPen(EmfBuilder& e, std::int32_t slot, std::int32_t style, std::int32_t width,
            std::int32_t color) {
    e.record(emf::kCreatePen, {slot, style, width, 0, color});
}

// Top row red, green; bottom row blue, white; stored bottom row first.
std::vector<std::uint8_t> quadrants() {
    return makeDib(24, 2, 2, false, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
}

// StretchDIB of the source rectangle (sx, sy, sw, sh) onto (dx, dy, dw, dh).
void wmfDib(WmfBuilder& w, std::array<std::int32_t, 4> s, std::array<std::int32_t, 4> d) {
    w.record(wmf::kStretchDib,
             join(words32(kSourceCopy), {0, s[3], s[2], s[1], s[0], d[3], d[2], d[1], d[0]}),
             quadrants());
}

void emfDib(EmfBuilder& e, std::array<std::int32_t, 4> s, std::array<std::int32_t, 4> d) {
    const auto dib = quadrants();
    constexpr std::int32_t kHeader = 80;
    e.record(emf::kStretchDiBits,
             {0, 0, 0, 0, d[0], d[1], s[0], s[1], s[2], s[3], kHeader, 40, kHeader + 40,
              static_cast<std::int32_t>(dib.size() - 40), 0, static_cast<std::int32_t>(kSourceCopy),
              d[2], d[3]},
             dib);
}

struct CrossCase {
    std::string name;
    std::function<void(WmfBuilder&)> wmf;
    std::function<void(EmfBuilder&)> emf;

    friend void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }
};

class CrossFormat : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossFormat, BothFormatsPaintTheSamePixels) {
    WmfBuilder w = wmfCanvas();
    GetParam().wmf(w);
    EmfBuilder e = emfCanvas();
    GetParam().emf(e);
    const Picture fromWmf = render(w.finish());
    const Picture fromEmf = render(e.finish());
    ASSERT_EQ(fromWmf.width, 100u);
    ASSERT_EQ(fromWmf.height, 100u);
    ASSERT_EQ(fromEmf.width, 100u);
    ASSERT_EQ(fromEmf.height, 100u);

    std::size_t painted = 0;
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            painted += fromWmf.at(x, y) != kWhiteRgb;
            if (fromWmf.at(x, y) != fromEmf.at(x, y) && differing++ == 0) {
                ADD_FAILURE() << "first difference at " << x << ", " << y << ": WMF "
                              << fromWmf.at(x, y) << ", EMF " << fromEmf.at(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(painted, 0u) << "the drawing painted nothing, so the comparison says nothing";
}

// Corners and shape parameters in logical units.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CrossFormat,
    ::testing::Values(
        CrossCase{"Rectangle",
                  [](WmfBuilder& w) {
                      w.record(wmf::kRectangle, {70, 80, 20, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kRectangle, {10, 20, 80, 70});
                  }},
        CrossCase{"Ellipse",
                  [](WmfBuilder& w) {
                      w.record(wmf::kEllipse, {85, 90, 15, 5});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kEllipse, {5, 15, 90, 85});
                  }},
        CrossCase{"RoundedRectangle",
                  [](WmfBuilder& w) {
                      w.record(wmf::kRoundRect, {30, 20, 90, 80, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kRoundRect, {10, 10, 80, 90, 20, 30});
                  }},
        CrossCase{"Pie",
                  [](WmfBuilder& w) {
                      w.record(wmf::kPie, {90, 20, 10, 90, 90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kPie, {10, 10, 90, 90, 90, 10, 20, 90});
                  }},
        CrossCase{"Chord",
                  [](WmfBuilder& w) {
                      w.record(wmf::kChord, {90, 20, 10, 90, 90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kChord, {10, 10, 90, 90, 90, 10, 20, 90});
                  }},
        CrossCase{"ArcWithAWidePen",
                  [](WmfBuilder& w) {
                      wmfPen(w, 0, 5, colorRef(0, 0, 255));
                      w.record(wmf::kSelectObject, {2});
                      w.record(wmf::kArc, {90, 20, 10, 90, 90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      emfPen(e, 2, 0, 5, kBlue);
                      e.record(emf::kSelectObject, {2});
                      e.record(emf::kArc, {10, 10, 90, 90, 90, 10, 20, 90});
                  }},
        CrossCase{"Polygon",
                  [](WmfBuilder& w) {
                      w.record(wmf::kPolygon, {3, 10, 10, 90, 30, 30, 90});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kPolygon, {0, 0, 0, 0, 3, 10, 10, 90, 30, 30, 90});
                  }},
        CrossCase{"PolylineWithFlatCapsAndMitredJoins",
                  [](WmfBuilder& w) {
                      wmfPen(w, 0x2200, 8, colorRef(0, 0, 255));
                      w.record(wmf::kSelectObject, {2});
                      w.record(wmf::kPolyline, {3, 10, 80, 50, 20, 90, 80});
                  },
                  [](EmfBuilder& e) {
                      emfPen(e, 2, 0x2200, 8, kBlue);
                      e.record(emf::kSelectObject, {2});
                      e.record(emf::kPolyline, {0, 0, 0, 0, 3, 10, 80, 50, 20, 90, 80});
                  }},
        CrossCase{"DashedLine",
                  [](WmfBuilder& w) {
                      wmfPen(w, 1, 0, 0);
                      w.record(wmf::kSelectObject, {2});
                      w.record(wmf::kMoveTo, {50, 5}).record(wmf::kLineTo, {40, 95});
                  },
                  [](EmfBuilder& e) {
                      emfPen(e, 2, 1, 0, 0);
                      e.record(emf::kSelectObject, {2});
                      e.record(emf::kMoveToEx, {5, 50}).record(emf::kLineTo, {95, 40});
                  }},
        CrossCase{"PolyPolygonAlternate",
                  [](WmfBuilder& w) {
                      w.record(wmf::kPolyPolygon,
                               {2, 4, 3, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 50, 70});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kPolyPolygon, {0,  0,  0,  0,  2,  7,  4,  3,  10, 10, 90,
                                                   10, 90, 90, 10, 90, 30, 30, 70, 30, 50, 70});
                  }},
        CrossCase{"PolyPolygonWinding",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSetPolyFillMode, {2});
                      w.record(wmf::kPolyPolygon,
                               {2, 4, 3, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 50, 70});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSetPolyFillMode, {2});
                      e.record(emf::kPolyPolygon, {0,  0,  0,  0,  2,  7,  4,  3,  10, 10, 90,
                                                   10, 90, 90, 10, 90, 30, 30, 70, 30, 50, 70});
                  }},
        CrossCase{"SetPixel",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSetPixel, join(words32(colorRef(0, 0, 255)), {40, 30}));
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSetPixelV, {30, 40, kBlue});
                  }},
        CrossCase{"HatchedBrushOnAnOpaqueBackground",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSetBkColor, words32(colorRef(0, 0, 255)));
                      w.record(wmf::kCreateBrush, join(join({2}, words32(kRed)), {5}));
                      w.record(wmf::kSelectObject, {2}).record(wmf::kRectangle, {90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSetBkColor, {kBlue});
                      e.record(emf::kCreateBrushIndirect, {2, 2, kRed, 5});
                      e.record(emf::kSelectObject, {2}).record(emf::kRectangle, {10, 10, 90, 90});
                  }},
        CrossCase{"HatchedBrushOnATransparentBackground",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSetBkMode, {1});
                      w.record(wmf::kSetBkColor, words32(colorRef(0, 0, 255)));
                      w.record(wmf::kCreateBrush, join(join({2}, words32(kRed)), {2}));
                      w.record(wmf::kSelectObject, {2}).record(wmf::kRectangle, {90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSetBkMode, {1});
                      e.record(emf::kSetBkColor, {kBlue});
                      e.record(emf::kCreateBrushIndirect, {2, 2, kRed, 2});
                      e.record(emf::kSelectObject, {2}).record(emf::kRectangle, {10, 10, 90, 90});
                  }},
        CrossCase{
            "WindowOriginAndExtent",
            [](WmfBuilder& w) {
                w.record(wmf::kSetMapMode, {kAnisotropic});
                w.record(wmf::kSetWindowOrg, {-10, -20}).record(wmf::kSetWindowExt, {40, 50});
                w.record(wmf::kSetViewportExt, {100, 100});
                w.record(wmf::kEllipse, {10, 20, 0, 0});
            },
            [](EmfBuilder& e) {
                e.record(emf::kSetMapMode, {kAnisotropic});
                e.record(emf::kSetWindowOrgEx, {-20, -10}).record(emf::kSetWindowExtEx, {50, 40});
                e.record(emf::kSetViewportExtEx, {100, 100});
                e.record(emf::kEllipse, {0, 0, 20, 10});
            }},
        CrossCase{
            "ViewportOriginAndExtent",
            [](WmfBuilder& w) {
                w.record(wmf::kSetMapMode, {kAnisotropic});
                w.record(wmf::kSetWindowExt, {100, 100});
                w.record(wmf::kSetViewportOrg, {30, 10}).record(wmf::kSetViewportExt, {50, 200});
                w.record(wmf::kRectangle, {60, 40, 0, 0});
            },
            [](EmfBuilder& e) {
                e.record(emf::kSetMapMode, {kAnisotropic});
                e.record(emf::kSetWindowExtEx, {100, 100});
                e.record(emf::kSetViewportOrgEx, {10, 30})
                    .record(emf::kSetViewportExtEx, {200, 50});
                e.record(emf::kRectangle, {0, 0, 40, 60});
            }},
        CrossCase{
            "ScaledWindowExtent",
            [](WmfBuilder& w) {
                w.record(wmf::kSetMapMode, {kAnisotropic});
                w.record(wmf::kSetWindowExt, {100, 100}).record(wmf::kSetViewportExt, {100, 100});
                w.record(wmf::kScaleWindowExt, {1, 2, 3, 1});
                w.record(wmf::kRectangle, {60, 30, 10, 5});
            },
            [](EmfBuilder& e) {
                e.record(emf::kSetMapMode, {kAnisotropic});
                e.record(emf::kSetWindowExtEx, {100, 100})
                    .record(emf::kSetViewportExtEx, {100, 100});
                e.record(emf::kScaleWindowExtEx, {1, 3, 2, 1});
                e.record(emf::kRectangle, {5, 10, 30, 60});
            }},
        CrossCase{"RestoreDcUndoesTheMapping",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSaveDc, {}).record(wmf::kSetWindowOrg, {-40, -40});
                      w.record(wmf::kRectangle, {20, 20, 0, 0});
                      w.record(wmf::kRestoreDc, {-1}).record(wmf::kRectangle, {20, 20, 0, 0});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSaveDc, {}).record(emf::kSetMapMode, {kAnisotropic});
                      e.record(emf::kSetWindowOrgEx, {-40, -40});
                      e.record(emf::kRectangle, {0, 0, 20, 20});
                      e.record(emf::kRestoreDc, {-1}).record(emf::kRectangle, {0, 0, 20, 20});
                  }},
        CrossCase{"IntersectClipRectangle",
                  [](WmfBuilder& w) {
                      w.record(wmf::kIntersectClipRect, {70, 60, 20, 30});
                      w.record(wmf::kEllipse, {100, 100, 0, 0});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kIntersectClipRect, {30, 20, 60, 70});
                      e.record(emf::kEllipse, {0, 0, 100, 100});
                  }},
        CrossCase{"ExcludeClipRectangle",
                  [](WmfBuilder& w) {
                      w.record(wmf::kExcludeClipRect, {70, 60, 20, 30});
                      w.record(wmf::kRectangle, {90, 90, 10, 10});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kExcludeClipRect, {30, 20, 60, 70});
                      e.record(emf::kRectangle, {10, 10, 90, 90});
                  }},
        CrossCase{"StretchedBitmap",
                  [](WmfBuilder& w) {
                      wmfDib(w, {0, 0, 2, 2}, {10, 20, 80, 60});
                  },
                  [](EmfBuilder& e) {
                      emfDib(e, {0, 0, 2, 2}, {10, 20, 80, 60});
                  }},
        CrossCase{"PartOfABottomUpBitmap",
                  [](WmfBuilder& w) {
                      wmfDib(w, {0, 0, 2, 1}, {10, 10, 30, 70});
                  },
                  [](EmfBuilder& e) {
                      emfDib(e, {0, 0, 2, 1}, {10, 10, 30, 70});
                  }},
        CrossCase{"OpaqueTextRectangle",
                  [](WmfBuilder& w) {
                      w.record(wmf::kSetBkColor, words32(colorRef(0, 0, 255)));
                      w.record(wmf::kExtTextOut, {10, 10, 0, 2, 20, 30, 70, 60});
                  },
                  [](EmfBuilder& e) {
                      e.record(emf::kSetBkColor, {kBlue});
                      e.record(emf::kExtTextOutW,
                               {0, 0, 0, 0, 1, 0, 0, 10, 10, 0, 0, 2, 20, 30, 70, 60, 0});
                  }}),
    [](const auto& info) {
        return info.param.name;
    });

}  // namespace
}  // namespace vistrel::metafile::test
