// Passes that start as soon as the head of the queue may be ready. The timer's passes are put an
// hour apart through the program's test seam, so whatever is converted here was started by a
// writer's close or by a file queued whole.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IntakeSupport.h"
#include "RawHttp.h"
#include "ShownTexts.h"
#include "TestPhotos.h"
#include "VistrelProcess.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

namespace fs = std::filesystem;

// Reads of one file by anyone, seen through inotify: the pass reads the first bytes of a head that
// it finds held open, and nothing else reads the files here.
class TFileReads {
  public:
    explicit TFileReads(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, path.c_str(), IN_ACCESS);
        }
    }
    ~TFileReads() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TFileReads(const TFileReads&) = delete;
    TFileReads& operator=(const TFileReads&) = delete;

    // Waits until the file has been read at least once since the watch began.
    bool Await() {
        pollfd ready{fd_, POLLIN, 0};
        const auto patience = std::chrono::milliseconds(kIntakePatience);
        return fd_ >= 0 && ::poll(&ready, 1, static_cast<int>(patience.count())) == 1;
    }

  private:
    int fd_;
};

class PromptIntakeTest : public TIntakeSuite<PromptIntakeTest> {
  public:
    static std::vector<std::string> ProgramPrefix() {
        return {"env", "VISTREL_TEST_PROCESS_INTERVAL_MS=3600000"};
    }
};

TEST_F(PromptIntakeTest, PhotoWrittenAndClosedIsConverted) {
    Start(watched_);
    support::writeFile(watched_ + "/photo.jpg", JpegPhoto(640, 480));
    ExpectEntries({{640, 480}});
}

// Its writer's close is the only sign left once it has been queued while held.
TEST_F(PromptIntakeTest, PhotoHeldOpenWaitsForItsWriterAndHoldsThePhotosBehindIt) {
    Start(watched_);
    const std::string photo = JpegPhoto(650, 490);
    const std::string path = watched_ + "/held.jpg";
    // Counted before the file is made: its creation alone brings the found notice.
    const int found = Notices(kPhotoFound);
    TSlowWriter writer(path);
    ASSERT_TRUE(writer.Write(photo.substr(0, photo.size() / 2)));
    ASSERT_TRUE(program_->WaitLines(kNotice, kPhotoFound, found + 1));
    TFileReads reads(path);
    // Written and closed: its close starts a pass, which finds the head held and ends.
    Announce("behind.jpg", JpegPhoto(410, 410));
    ASSERT_TRUE(reads.Await()) << "no pass looked at the held photo";
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
    ASSERT_TRUE(writer.Write(photo.substr(photo.size() / 2)));
    writer.Close();
    ExpectEntries({{650, 490}, {410, 410}});
}

// Nobody closes anything in the watched tree after these arrive: the photo is queued whole.
TEST_F(PromptIntakeTest, PhotoArrivingWholeUnderItsNameIsConverted) {
    struct Row {
        const char* how;
        std::function<void(const std::string& watched, const std::string& bytes)> bring;
        TSize size;
    };
    const std::string outside = folder_->Path() + "/staged.jpg";
    const std::vector<Row> rows = {
        {"renamed from .tmp",
         [](const std::string& watched, const std::string& bytes) {
             support::writeFile(watched + "/x.tmp", bytes);
             fs::rename(watched + "/x.tmp", watched + "/x.jpg");
         },
         {660, 500}},
        {"moved in from outside the tree",
         [&outside](const std::string& watched, const std::string& bytes) {
             support::writeFile(outside, bytes);
             fs::rename(outside, watched + "/moved.jpg");
         },
         {670, 510}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        Start(watched_);
        row.bring(watched_, JpegPhoto(row.size.first, row.size.second));
        ExpectEntries({row.size});
    }
}

// As with the timer: a stop while photos convert ends the pass, and closes after it start nothing,
// while the next watch period's closes start passes again.
TEST_F(PromptIntakeTest, StopBetweenTwoFilesLeavesNoPassRunning) {
    int converted = 0;
    ASSERT_NO_FATAL_FAILURE(StopBetweenTwoFiles(converted));
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
    // The next watch period converts its photo, and only that one.
    Start(watched_);
    Announce("next.jpg", JpegPhoto(510, 510));
    ExpectEntries({{510, 510}});
    EXPECT_EQ(Notices(kPhotoConverted), converted + 1);  // the next one only
}

}  // namespace
}  // namespace vistrel::e2e
