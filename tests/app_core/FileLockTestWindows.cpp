#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/core/FileLock.h"
#include "platform/win32/OpenFile.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = support::makeTempFolder("vistrel-lock-");
        photo_ = root_ + "/photo.jpg";
        std::ofstream(photo_) << "bytes of a photo";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string root_;
    std::string photo_;
    TFileLockTest lockTest_;
};

// The stamp counts nanoseconds since 1970 as on Linux; a time past what 64 bits of them hold
// stays at the end instead of overflowing (100 ns steps since 1601, times 100, overflow in 2262).
TEST_F(FileLockTest, StampsAreNanosecondsSince1970) {
    struct Row {
        std::uint64_t steps;  // FILETIME
        std::int64_t nanoseconds;
    };
    const std::vector<Row> rows = {
        {125'911'584'000'000'000, 946'684'800'000'000'000},  // 2000-01-01
        {220'582'656'000'000'000, std::numeric_limits<std::int64_t>::max() / 100 * 100},  // 2300
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steps);
        {
            const win32::UniqueHandle file =
                win32::openFile(photo_, FILE_WRITE_ATTRIBUTES, win32::kShareAll, OPEN_EXISTING, 0);
            ASSERT_TRUE(file);
            FILETIME written{static_cast<DWORD>(row.steps), static_cast<DWORD>(row.steps >> 32)};
            ASSERT_NE(::SetFileTime(file.get(), nullptr, nullptr, &written), 0);
        }
        const auto probe = ProbeOpenByOthers(photo_);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->stamp.modifiedNs, row.nanoseconds);
    }
}

TEST_F(FileLockTest, FileNobodyElseHoldsIsFree) {
    fs::create_directory(root_ + "/folder");
    // Read-only: only reading is asked for, so it does not hold up the queue.
    std::ofstream(root_ + "/readonly.jpg") << "read-only photo";
    ASSERT_NE(
        ::SetFileAttributesW((fs::path(root_) / "readonly.jpg").c_str(), FILE_ATTRIBUTE_READONLY),
        0);
    for (const char* name :
         {"/photo.jpg", "/missing.jpg", "/readonly.jpg", "/folder", "/gone/x.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(lockTest_.IsFileLocked(root_ + name));
    }
    ::SetFileAttributesW((fs::path(root_) / "readonly.jpg").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Any other handle that may read or write the file makes the exclusive open fail, whatever
// sharing it allows; one that only looks at the attributes (as Explorer's do) does not.
TEST_F(FileLockTest, FileHeldOpenByAnotherHandleIsLockedUntilItCloses) {
    struct Row {
        const char* how;
        DWORD access;
        DWORD share;
        bool locked;
    };
    const std::vector<Row> rows = {
        {"writing, others may read", GENERIC_WRITE, FILE_SHARE_READ, true},
        {"writing, all shared", GENERIC_WRITE, win32::kShareAll, true},
        {"reading", GENERIC_READ, win32::kShareAll, true},
        {"both", GENERIC_READ | GENERIC_WRITE, 0, true},
        {"attributes only", FILE_READ_ATTRIBUTES, win32::kShareAll, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        win32::UniqueHandle holder =
            win32::openFile(photo_, row.access, row.share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(holder);
        EXPECT_EQ(lockTest_.IsFileLocked(photo_), row.locked);
        EXPECT_EQ(lockTest_.IsFileLocked(photo_), row.locked);  // asked again: the same
        // Another spelling of the same file.
        std::string other = photo_;
        std::replace(other.begin(), other.end(), '/', '\\');
        EXPECT_EQ(lockTest_.IsFileLocked(other), row.locked);
        holder.reset();
        EXPECT_FALSE(lockTest_.IsFileLocked(photo_));
    }
}

TEST_F(FileLockTest, LeadingBytesAreReadPastAWriter) {
    const win32::UniqueHandle writer = win32::openFile(photo_, GENERIC_WRITE, FILE_SHARE_READ,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> bytes = ReadLeadingBytes(photo_, 5);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bytes");
    EXPECT_TRUE(ReadLeadingBytes(root_ + "/missing.jpg", 5).empty());
}

}  // namespace
}  // namespace vistrel::app
