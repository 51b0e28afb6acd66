#include <gtest/gtest.h>

#include <string>

#include "platform/codecs/RowDecoder.h"
#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

constexpr std::uint16_t kWmfPolygon = 0x0324;
constexpr std::uint16_t kWmfStretchDib = 0x0F43;
constexpr std::uint16_t kWmfTextOut = 0x0521;
constexpr std::uint32_t kEmfPolygon = 3;
constexpr std::uint32_t kEmfStretchDiBits = 81;
constexpr std::uint32_t kEmfExtTextOutW = 84;

std::vector<std::uint8_t> smallWmf() {
    return WmfBuilder(0, 0, 100, 100, 96).finish();
}
std::vector<std::uint8_t> smallEmf() {
    return EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100).finish();
}

std::vector<std::uint8_t> withWord(std::vector<std::uint8_t> file, std::size_t at,
                                   std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return file;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t remove) {
    file.resize(file.size() - remove);
    return file;
}

std::vector<std::uint8_t> stretchDibWmf(std::size_t dropBits) {
    auto dib = makeDib(24, 4, 4, false, {}, std::vector<std::uint32_t>(16, 0xFF0000));
    dib.resize(dib.size() - dropBits);
    WmfBuilder wmf(0, 0, 100, 100, 96);
    wmf.record(kWmfStretchDib, {0x0020, 0x00CC, 0, 4, 4, 0, 0, 80, 80, 0, 0}, dib);
    return wmf.finish();
}

struct BadCase {
    std::string name;
    std::vector<std::uint8_t> file;

    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedMetafile : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedMetafile, RaisesDecodeError) {
    try {
        render(GetParam().file);
        FAIL() << "no error";
    } catch (const codecs::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("metafile"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMetafile,
    ::testing::Values(
        BadCase{"Empty", {}}, BadCase{"PlaceableKeyOnly", {0xD7, 0xCD, 0xC6, 0x9A}},
        BadCase{"WmfWithoutEndRecord", cut(smallWmf(), 6)},
        BadCase{"WmfCutInsideARecord", cut(WmfBuilder(0, 0, 100, 100, 96)
                                               .record(kWmfPolygon, {3, 0, 0, 10, 0, 0, 10})
                                               .finish(false),
                                           3)},
        BadCase{"WmfRecordOfZeroSize", withWord(smallWmf(), 40, 0)},
        BadCase{"WmfRecordPastTheEnd", withWord(smallWmf(), 40, 500)},
        BadCase{"WmfZeroUnitsPerInch", withWord(smallWmf(), 14, 0)},
        BadCase{"WmfBadHeaderSize", withWord(smallWmf(), 24, 4)},
        BadCase{"WmfPolygonLongerThanItsRecord",
                WmfBuilder(0, 0, 100, 100, 96).record(kWmfPolygon, {200, 0, 0, 10, 0}).finish()},
        BadCase{"WmfTextLongerThanItsRecord",
                WmfBuilder(0, 0, 100, 100, 96).record(kWmfTextOut, {300, 0, 0}).finish()},
        BadCase{"WmfBitmapBitsCutShort", stretchDibWmf(8)},
        BadCase{"EmfHeaderOnlyPartly", cut(smallEmf(), smallEmf().size() - 60)},
        BadCase{"EmfWithoutEndRecord", cut(smallEmf(), 20)},
        BadCase{"EmfHeaderSizeBeyondTheFile", withWord(smallEmf(), 4, 4000)},
        BadCase{
            "EmfRecordSizeTooSmall",
            withWord(
                EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100).record(9, {10, 10}).finish(),
                92, 4)},
        BadCase{"EmfZeroMillimetres", withWord(smallEmf(), 80, 0)},
        BadCase{"EmfPolygonLongerThanItsRecord",
                EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100)
                    .record(kEmfPolygon, {0, 0, 0, 0, 100, 1, 2, 3, 4})
                    .finish()},
        BadCase{"EmfBitmapOffsetOutsideTheRecord",
                EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100)
                    .record(kEmfStretchDiBits, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 4000, 40, 4040, 16, 0,
                                                0x00CC0020, 10, 10})
                    .finish()},
        BadCase{
            "EmfTextOffsetOutsideTheRecord",
            EmfBuilder({0, 0, 10000, 10000}, 100, 100, 100, 100)
                .record(kEmfExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 5, 9000, 0, 0, 0, 0, 0, 0})
                .finish()}),
    [](const auto& info) {
        return info.param.name;
    });

TEST(MalformedMetafile, RowsAfterAFailedPlaybackKeepFailing) {
    const auto file = WmfBuilder(0, 0, 100, 100, 96).record(kWmfPolygon, {200, 0, 0}).finish();
    const auto decoder = openMetafile(file);
    std::vector<std::uint8_t> row(decoder->width() * 3);
    EXPECT_THROW(decoder->readRow(row), codecs::DecodeError);
    EXPECT_THROW(decoder->readRow(row), codecs::DecodeError);
    EXPECT_THROW(decoder->skipRows(1), codecs::DecodeError);
}

}  // namespace
}  // namespace vistrel::metafile::test
