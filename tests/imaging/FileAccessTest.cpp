#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "platform/codecs/RowDecoder.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

// Decoders read a source file by position (with pread): every read must give the
// file's own bytes, fewer only where the file ends; so must they without a lease.
TEST(SourceFile, ReadsAtAnyPositionGiveTheFilesBytes) {
    testing::TempDir folder;
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    const std::string path = folder.path() + "source";
    support::writeFile(path, bytes);
    for (const bool withoutLease : {false, true}) {
        SCOPED_TRACE(withoutLease ? "without a lease" : "under a lease");
        const auto file = readSourceFile(
            path,
            [](auto) {
                return true;
            },
            SourceFileHooks{.beforeLease = {}, .withoutLease = withoutLease});
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->size(), bytes.size());
        ASSERT_EQ(file->bytes().size(), bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file->bytes().begin()));
        struct Case {
            std::uint64_t offset;
            std::size_t length;
            std::size_t expected;
        };
        for (const Case& c : {Case{0, 44, 44}, Case{12'345, 100'000, 100'000},
                              Case{199'990, 64, 10}, Case{200'000, 8, 0}, Case{1'000'000, 8, 0}}) {
            std::vector<std::uint8_t> out(c.length, 0xAA);
            const auto got = file->readAt(c.offset, out);
            ASSERT_TRUE(got.has_value());
            ASSERT_EQ(*got, c.expected) << "at " << c.offset;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(c.expected),
                                   bytes.begin() + static_cast<long>(c.offset)))
                << "at " << c.offset;
        }
    }
}

// Without a lease, the decoders that need a file whole (here an icon's) have it copied, but not
// one of any size.
TEST(SourceFile, WholeCopyWithoutALeaseIsBounded) {
    testing::TempDir folder;
    testing::TempDir output;
    const std::string path = folder.path() + "icon";
    support::writeFile(path, std::vector<std::uint8_t>{0, 0, 1, 0, 1, 0});
    std::filesystem::resize_file(path, kMaxCopiedBytes + 1);
    const auto file = readSourceFile(
        path,
        [](auto) {
            return true;
        },
        SourceFileHooks{.beforeLease = {}, .withoutLease = true});
    ASSERT_NE(file, nullptr);
    std::string converted;
    try {
        convertImage(*file, output.path(), converted);
        ADD_FAILURE() << "converted";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG) << e.what();
    }
}

}  // namespace
}  // namespace vistrel::imaging
