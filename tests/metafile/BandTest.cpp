#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"
#include "tests/metafile/MetafileBuilder.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"

namespace vistrel::metafile::test {
namespace {

// A picture drawn in one piece, which banded drawing must reproduce byte for byte.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
// The reference of a picture above this many pixels is too slow for a test to draw whole.
constexpr std::uint64_t kMaxComparedPixels = 4'000'000;

// Rows of a metafile as the converter reads them: every row, or two rows of every three with the
// third skipped, so that bands start after skipped rows too. Skipped rows stay empty.
struct Rows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    std::optional<std::string> error;
};

Rows readRows(std::span<const std::uint8_t> file, std::size_t bandBytes, bool skipSome) {
    Rows rows;
    try {
        const auto decoder = openMetafile(file, bandBytes);
        rows.width = decoder->width();
        rows.height = decoder->height();
        if (std::uint64_t{rows.width} * rows.height > kMaxComparedPixels) {
            return rows;
        }
        const std::size_t rowBytes = std::size_t{rows.width} * 3;
        rows.rgb.resize(rowBytes * rows.height);
        for (std::uint32_t y = 0; y < rows.height; ++y) {
            if (skipSome && y % 3 == 1) {
                decoder->skipRows(1);
            } else {
                decoder->readRow(std::span(rows.rgb).subspan(y * rowBytes, rowBytes));
            }
        }
    } catch (const codecs::DecodeError& e) {
        rows.error = e.what();
    }
    return rows;
}

// Draws file whole and in bands of each of bandRows rows, reading every row and skipping some,
// and expects the same pixels and the same failure every time.
void expectSameInBands(std::span<const std::uint8_t> file, std::initializer_list<int> bandRows) {
    for (const bool skipSome : {false, true}) {
        const Rows whole = readRows(file, kWhole, skipSome);
        for (const int rows : bandRows) {
            const std::size_t bandBytes = std::size_t{whole.width} * kBitmapPixelBytes * rows;
            const Rows banded = readRows(file, bandBytes == 0 ? 1 : bandBytes, skipSome);
            SCOPED_TRACE("bands of " + std::to_string(rows) + " rows" +
                         (skipSome ? ", every third row skipped" : ""));
            EXPECT_EQ(banded.error, whole.error);
            ASSERT_EQ(banded.rgb.size(), whole.rgb.size());
            // Comparing row by row names the first row that differs rather than printing
            // megabytes.
            const std::size_t rowBytes = std::size_t{whole.width} * 3;
            for (std::uint32_t y = 0; y < whole.height && rowBytes > 0 && !whole.rgb.empty(); ++y) {
                const auto at = whole.rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
                const auto bandAt = banded.rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
                if (!std::equal(at, at + static_cast<std::ptrdiff_t>(rowBytes), bandAt)) {
                    ADD_FAILURE() << "row " << y << " of " << whole.height << " differs";
                    break;
                }
            }
        }
    }
}

// Every metafile the tests and the fuzz corpora hold; corpus files of other kinds are refused
// alike whole and in bands.
std::vector<std::filesystem::path> sampleFiles() {
    std::vector<std::filesystem::path> files;
    const auto source = support::sourceDir();
    for (const auto& folder :
         {support::dataPath("emf/libemf2svg"), support::dataPath("wmf/libUEMF"),
          source / "fuzz/corpus/fuzz_emf", source / "fuzz/corpus/fuzz_wmf",
          source / "fuzz/corpus/fuzz_convert"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

TEST(MetafileBands, SampleFilesAreTheSameInBands) {
    const auto files = sampleFiles();
    ASSERT_GT(files.size(), 20u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        expectSameInBands(support::readFile(path), {1, 13});
    }
}

// 300 × 2000 pixels: one pixel per millimetre, a 300 × 2000 mm frame.
EmfBuilder tallPicture() {
    return EmfBuilder({0, 0, 30000, 200000}, 100, 100, 100, 100);
}

// A 3 × 3 bitmap drawn by StretchDIBits into the rectangle (x, y, w, h).
void stretchDib(EmfBuilder& emf, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const auto dib = makeDib(
        24, 3, 3, false, {},
        {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0x000000, 0x404040});
    const std::int32_t header = 80;
    emf.record(emf::kStretchDiBits,
               {0, 0, 0, 0, x, y, 0, 0, 3, 3, header, 40, header + 40,
                static_cast<std::int32_t>(dib.size() - 40), 0, 0x00CC0020, w, h},
               dib);
}

struct BandCase {
    std::string name;
    std::function<void(EmfBuilder&)> draw;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class BandCases : public ::testing::TestWithParam<BandCase> {};

// Each operation's pixels at a band's edges: antialiased edges, patterns aligned to the picture,
// thin dashed lines, text also where a band ends inside a string, clipping, and bitmaps scaled
// exactly (drawn in bands); thick dashed lines and bitmaps scaled by factors the rasteriser cannot
// hold exactly make the picture drawn whole.
TEST_P(BandCases, SameAsTheWholePicture) {
    EmfBuilder emf = tallPicture();
    GetParam().draw(emf);
    expectSameInBands(emf.finish(), {1, 7, 64, 999});
}

INSTANTIATE_TEST_SUITE_P(
    Operations, BandCases,
    ::testing::Values(
        BandCase{"HatchedEllipse",
                 [](EmfBuilder& e) {
                     e.record(emf::kCreateBrushIndirect, {1, 2, colorRef(0, 0, 255), 5})
                         .record(emf::kSelectObject, {1})
                         .record(emf::kEllipse, {13, 7, 287, 1993});
                 }},
        BandCase{"ThickDashedDiagonal",
                 [](EmfBuilder& e) {
                     e.record(emf::kCreatePen, {1, 1, 9, 0, colorRef(200, 30, 30)})
                         .record(emf::kSelectObject, {1})
                         .record(emf::kMoveToEx, {3, 5})
                         .record(emf::kLineTo, {297, 1995})
                         .record(emf::kMoveToEx, {290, 11})
                         .record(emf::kLineTo, {7, 1401});
                 }},
        BandCase{"ThinDashedLines",
                 [](EmfBuilder& e) {
                     // Dash, dot, dash-dot and dash-dot-dot, one pixel wide (drawn in bands).
                     for (std::int32_t style = 1; style <= 4; ++style) {
                         e.record(emf::kCreatePen, {style, style, 1, 0, colorRef(20, 20, 120)})
                             .record(emf::kSelectObject, {style})
                             .record(emf::kMoveToEx, {3 + style * 50, 2})
                             .record(emf::kLineTo, {290 - style * 40, 1998})
                             .record(emf::kMoveToEx, {1, 101 * style})
                             .record(emf::kLineTo, {299, 101 * style + 3});
                     }
                 }},
        BandCase{"ClippedRectangles",
                 [](EmfBuilder& e) {
                     e.record(emf::kCreateBrushIndirect, {1, 0, colorRef(0, 160, 0), 0})
                         .record(emf::kSelectObject, {1})
                         .record(emf::kSaveDc, {})
                         .record(emf::kIntersectClipRect, {20, 333, 250, 1501})
                         .record(emf::kEllipse, {0, 0, 300, 2000})
                         .record(emf::kRestoreDc, {-1})
                         .record(emf::kRectangle, {100, 1700, 200, 1800});
                 }},
        BandCase{"Text",
                 [](EmfBuilder& e) {
                     std::vector<std::int32_t> font = {2, -90, 0, 0, 0, 700, 0, 0};
                     font.resize(font.size() + 16, 0);
                     e.record(emf::kExtCreateFontIndirectW, font).record(emf::kSelectObject, {2});
                     const std::vector<std::uint8_t> text = {'H', 0, 'g', 0, 'j', 0, 'W', 0};
                     for (const std::int32_t y : {0, 61, 777, 1930}) {
                         e.record(emf::kExtTextOutW,
                                  {0, 0, 0, 0, 1, 0, 0, 10, y, 4, 76, 0, 0, 0, 0, 0, 0}, text);
                     }
                 }},
        BandCase{"TallAndTurnedText",
                 [](EmfBuilder& e) {
                     // Strings taller than a band's margins (turned a quarter, a half or three
                     // quarters, or large), upright and slanted ones, and one crossing a clip's
                     // edge, centred on their baseline so that they fall between pixels: bands
                     // end inside each of them.
                     e.record(emf::kSetTextAlign, {6 | 24});
                     std::vector<std::uint8_t> text;
                     for (const char ch : std::string("frequency")) {
                         text.insert(text.end(), {static_cast<std::uint8_t>(ch), 0});
                     }
                     const auto show = [&](std::int32_t x, std::int32_t y) {
                         e.record(emf::kExtTextOutW,
                                  {0, 0, 0, 0, 1, 0, 0, x, y, 9, 76, 0, 0, 0, 0, 0, 0}, text);
                     };
                     std::int32_t handle = 1;
                     for (const std::int32_t tenths : {900, 2700, 1800, 300, 0}) {
                         std::vector<std::int32_t> font = {
                             handle, tenths == 0 ? -75 : -17, 0, tenths, tenths, 400, 0, 0};
                         font.resize(font.size() + 16, 0);
                         e.record(emf::kExtCreateFontIndirectW, font)
                             .record(emf::kSelectObject, {handle});
                         show(150, 300 * handle);
                         show(97, 300 * handle + 151);
                         ++handle;
                     }
                     e.record(emf::kIntersectClipRect, {0, 1700, 300, 1790});
                     show(150, 1777);
                 }},
        BandCase{"BitmapScaledExactly",
                 [](EmfBuilder& e) {
                     stretchDib(e, 10, 10, 192, 1536);
                 }},
        BandCase{"BitmapScaledInexactly",
                 [](EmfBuilder& e) {
                     stretchDib(e, 10, 10, 277, 1901);
                 }}),
    [](const ::testing::TestParamInfo<BandCase>& info) {
        return info.param.name;
    });

}  // namespace
}  // namespace vistrel::metafile::test
