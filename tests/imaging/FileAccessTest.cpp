#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "platform/codecs/RowDecoder.h"

namespace vistrel::imaging {
namespace {

// Decoders read a source file by position (with pread under a lease): every read must give the
// file's own bytes, fewer only where the file ends.
TEST(SourceFile, ReadsAtAnyPositionGiveTheFilesBytes) {
    testing::TempDir folder;
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    const std::string path = folder.path() + "source";
    testing::writeFile(path, bytes);
    const auto file = readSourceFile(path, [](auto) { return true; });
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file->bytes().begin()));
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::size_t expected;
    };
    for (const Case& c : {Case{0, 44, 44}, Case{12'345, 100'000, 100'000}, Case{199'990, 64, 10},
                          Case{200'000, 8, 0}, Case{1'000'000, 8, 0}}) {
        std::vector<std::uint8_t> out(c.length, 0xAA);
        const auto got = file->readAt(c.offset, out);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(*got, c.expected) << "at " << c.offset;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(c.expected),
                               bytes.begin() + static_cast<long>(c.offset)))
            << "at " << c.offset;
    }
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An uncompressed 24-bit BMP, which the decoder reads straight from the source's bytes.
std::vector<std::uint8_t> bmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    putLittleEndian(out, 54 + stride * height, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 54, 4);
    for (const auto& [value, bytes] : {std::pair{40u, 4},
                                       {width, 4},
                                       {height, 4},
                                       {1u, 2},
                                       {24u, 2},
                                       {0u, 4},
                                       {stride * height, 4},
                                       {0u, 4},
                                       {0u, 4},
                                       {0u, 4},
                                       {0u, 4}}) {
        putLittleEndian(out, value, bytes);
    }
    for (std::uint32_t i = 0; i < stride * height; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 13));
    }
    return out;
}

struct ChangeCase {
    const char* what;
    std::size_t writtenBytes;  // of the whole picture, before the change
    std::size_t changedBytes;  // after it
    bool converts;
};

// A writer may still cut the file short or finish it between our opening it and taking the lease
// (after that it cannot): the size read is the one under the lease, so reads never reach past
// the end of the file (which through the mapping would end the program) and a finished photo is
// read whole.
TEST(SourceFile, SizeIsTakenUnderTheLease) {
    testing::TempDir folder;
    testing::TempDir output;
    const auto picture = bmp(400, 400);
    for (const ChangeCase& c : {ChangeCase{"cut short", picture.size(), 5'000, false},
                                ChangeCase{"finished", 5'000, picture.size(), true}}) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.path() + "photo.bmp";
        testing::writeFile(path, std::span(picture).first(c.writtenBytes));
        const auto change = [&](int) {
            testing::writeFile(path, std::span(picture).first(c.changedBytes));
        };
        const auto file = readSourceFile(
            path, [](auto) { return true; }, SourceFileHooks{.beforeLease = change});
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->size(), c.changedBytes);
        std::string converted;
        if (c.converts) {
            EXPECT_TRUE(ConvertImage(*file, output.path(), converted));
        } else {
            EXPECT_THROW(ConvertImage(*file, output.path(), converted), codecs::DecodeError);
        }
    }
}

}  // namespace
}  // namespace vistrel::imaging
