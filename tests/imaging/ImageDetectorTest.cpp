#include "imaging/ImageDetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel::imaging {
namespace {

struct DetectionCase {
    const char* name;
    std::vector<std::uint8_t> head;  // leading bytes; the rest of the file is zero
    std::int64_t size;
    GraphicKind expected;
};

std::vector<std::uint8_t> withAt(std::vector<std::uint8_t> bytes, std::size_t at,
                                 std::vector<std::uint8_t> value) {
    if (bytes.size() < at + value.size()) {
        bytes.resize(at + value.size());
    }
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

const std::vector<std::uint8_t> kPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<std::uint8_t> kEmfStart{1, 0, 0, 0};

const DetectionCase kCases[] = {
    {"bitmap", {'B', 'M'}, 44, GraphicKind::Bitmap},
    {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, 44, GraphicKind::Jpeg},
    {"jpeg_any_third_byte", {0xFF, 0xD8, 0x00, 0x01}, 100, GraphicKind::Jpeg},
    {"tiff_little_endian", {'I', 'I', 42, 0}, 44, GraphicKind::Wic},
    {"tiff_big_endian", {'M', 'M', 0, 42}, 44, GraphicKind::Wic},
    {"ii_without_42_even_if_icon_like", {'I', 'I', 1, 0}, 44, GraphicKind::None},
    {"ii_bigtiff", {'I', 'I', 43, 0}, 44, GraphicKind::None},
    {"mm_wrong_order", {'M', 'M', 42, 0}, 44, GraphicKind::None},
    {"png", kPng, 44, GraphicKind::Png},
    {"png_damaged_signature", withAt(kPng, 7, {0x0B}), 44, GraphicKind::None},
    {"placeable_metafile", {0xD7, 0xCD, 0xC6, 0x9A}, 44, GraphicKind::Metafile},
    {"enhanced_metafile", withAt(kEmfStart, 40, {' ', 'E', 'M', 'F'}), 44, GraphicKind::Metafile},
    {"record_1_without_emf_signature", withAt(kEmfStart, 40, {' ', 'E', 'M', 'G'}), 44,
     GraphicKind::None},
    {"gif89a", {'G', 'I', 'F', '8', '9', 'a'}, 44, GraphicKind::Gif},
    {"gif_prefix_only", {'G', 'I', 'F'}, 44, GraphicKind::Gif},
    {"icon", {0, 0, 1, 0, 1, 0}, 44, GraphicKind::Icon},
    {"anything_with_type_1_is_an_icon", {'x', 'y', 1, 0}, 44, GraphicKind::Icon},
    {"cursor_type_2", {0, 0, 2, 0}, 44, GraphicKind::None},
    {"text", std::vector<std::uint8_t>(44, 'a'), 44, GraphicKind::None},
    {"video_ftyp", {0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, 44, GraphicKind::None},
    {"all_zero", {}, 44, GraphicKind::None},
    {"43_bytes_of_gif", {'G', 'I', 'F', '8', '9', 'a'}, 43, GraphicKind::None},
    {"43_bytes_of_jpeg", {0xFF, 0xD8}, 43, GraphicKind::None},
    {"empty", {}, 0, GraphicKind::None},
    {"negative_size", {0xFF, 0xD8}, -1, GraphicKind::None},
};

class DetectGraphicClassTest : public testing::TestWithParam<DetectionCase> {};

TEST_P(DetectGraphicClassTest, DecidesByLeadingBytes) {
    const DetectionCase& c = GetParam();
    std::vector<std::uint8_t> bytes = c.head;
    bytes.resize(std::max<std::size_t>(bytes.size(), c.size > 0 ? std::size_t(c.size) : 0));
    // Whatever an earlier case left in kind must be overwritten.
    GraphicKind kind = GraphicKind::Png;
    const bool found = DetectGraphicClass(c.size > 0 ? bytes.data() : nullptr, c.size, kind);
    EXPECT_EQ(kind, c.expected);
    EXPECT_EQ(found, c.expected != GraphicKind::None);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectGraphicClassTest, testing::ValuesIn(kCases),
                         [](const auto& info) {
                             return std::string(info.param.name);
                         });

TEST(DetectGraphicClass, ReadsOnlyTheFirst44Bytes) {
    // Exactly 44 readable bytes: a read beyond them is caught by the address sanitizer.
    const std::vector<std::uint8_t> bytes = withAt(kEmfStart, 40, {' ', 'E', 'M', 'F'});
    GraphicKind kind{};
    EXPECT_TRUE(DetectGraphicClass(bytes.data(), 1'000'000'000'000, kind));
    EXPECT_EQ(kind, GraphicKind::Metafile);
}

}  // namespace
}  // namespace vistrel::imaging
