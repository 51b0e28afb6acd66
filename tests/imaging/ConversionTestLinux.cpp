#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "ConversionFixture.h"
#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"
#include "imaging/SaveAsJpeg.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/RowDecoder.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Png.h"

namespace vistrel::imaging {
namespace {

using namespace std::chrono_literals;
using support::dataPath;
using support::readFile;
using support::writeFile;
using testing::decodeJpegFile;
using testing::encodeJpeg;
using testing::TempDir;

// Outputs are named by the local time of their moment, in the zone TZ names here; a millisecond
// that is taken carries into the next second.
TEST_F(ConversionTest, NamesAreTheLocalTimeUnderTz) {
    EXPECT_EQ(FixedName(), "20260304-130607089.jpg");
    EXPECT_EQ(FixedName(1), "20260304-130607090.jpg");
    const auto bytes = encodeJpeg(400, 400, pattern);
    ASSERT_TRUE(convert(bytes));
    EXPECT_EQ(outputPath, output.path() + "20260304-130607089.jpg");
    const Clock lateInSecond = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767) + 999ms);
    };
    support::writeFile(sources.path() + "a", bytes);
    ASSERT_TRUE(ProcessImage(sources.path() + "a", output.path(), outputPath, lateInSecond));
    ASSERT_TRUE(ProcessImage(sources.path() + "a", output.path(), outputPath, lateInSecond));
    EXPECT_EQ(outputPath, output.path() + "20260304-130608000.jpg");
}

TEST_F(ConversionTest, FailedWriteLeavesNothingBehind) {
    const auto noise = encodeJpeg(600, 600, [](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>((x * 7919u) ^ (y * 104729u));
        return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(v * 3), 7};
    });
    writeFile(sources.path() + "noise", noise);
    // Writes beyond 4 KB fail with EFBIG (the signal that would come with it is ignored).
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(ProcessImage(sources.path() + "noise", output.path(), outputPath, kFixedClock),
                 std::exception);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(output.entries().empty());
}

// While it lives, the process has no descriptor left: the next open fails with EMFILE.
class NoDescriptorsLeft {
  public:
    NoDescriptorsLeft() {
        // The sanitizer checks the object of a virtual call through a pipe when it first meets
        // it, which it could not open here: the error's message is asked for once beforehand.
        EXPECT_FALSE(std::error_code(EMFILE, std::generic_category()).message().empty());
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &previous_), 0);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit limited = previous_;
        limited.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    }
    ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

  private:
    rlimit previous_{};
};

// A conversion that fails for want of descriptors or disk space says so with its own type, so
// that the file can be tried again later instead of being dropped as broken.
TEST_F(ConversionTest, ResourceShortagesRaiseResourceError) {
    const auto bytes = encodeJpeg(400, 400, pattern);
    const std::string path = sources.path() + "a";
    writeFile(path, bytes);
    struct Case {
        const char* what;
        std::function<void()> convert;
        int error;
    };
    const Case cases[] = {
        {"opening the photo",
         [&] {
             const NoDescriptorsLeft shortage;
             ProcessImage(path, output.path(), outputPath, kFixedClock);
         },
         EMFILE},
        {"creating the output",
         [&] {
             const NoDescriptorsLeft shortage;
             const OutputFile file(output.path());
         },
         EMFILE},
        {"writing the output",
         [&] {
             const auto picture = codecs::openJpeg(bytes);
             const posix::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
             ASSERT_TRUE(full);
             SaveAsJpeg(*picture, {400, 400}, [&full](std::span<const std::uint8_t> bytes) {
                 const ssize_t written = ::write(full.get(), bytes.data(), bytes.size());
                 return written == static_cast<ssize_t>(bytes.size()) ? 0
                        : written < 0                                 ? errno
                                                                      : EIO;
             });
         },
         ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.convert();
            ADD_FAILURE() << "no error";
        } catch (const ResourceError& e) {
            EXPECT_EQ(e.code().value(), c.error) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a ResourceError: " << e.what();
        }
    }
    EXPECT_TRUE(output.entries().empty());
}

TEST_F(ConversionTest, UnrecognisedFileIsNotReadBeyondItsHead) {
    // A sparse terabyte of text: reading it whole would fail.
    const std::string path = sources.path() + "video";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "....ftypisom", 12), 12);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
    EXPECT_FALSE(ProcessImage(path, output.path(), outputPath, kFixedClock));
}

TEST_F(ConversionTest, FifoIsSkippedWithoutWaitingForAWriter) {
    const std::string path = sources.path() + "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    EXPECT_FALSE(ProcessImage(path, output.path(), outputPath, kFixedClock));
}

TEST_F(ConversionTest, FileOpenForWritingIsBusyUntilClosed) {
    const std::string path = sources.path() + "photo.jpg";
    const auto bytes = encodeJpeg(400, 400, pattern);
    writeFile(path, bytes);
    const int writer = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_THROW(ProcessImage(path, output.path(), outputPath, kFixedClock), FileBusyError);
    EXPECT_TRUE(output.entries().empty());
    ::close(writer);
    EXPECT_TRUE(ProcessImage(path, output.path(), outputPath, kFixedClock));

    // A lease break would otherwise end the program.
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace vistrel::imaging
