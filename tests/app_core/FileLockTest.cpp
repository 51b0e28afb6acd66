#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/FileLock.h"

extern char** environ;

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// Another program holding a file open: a child process with the file as its standard input.
class THolder {
  public:
    THolder(const std::string& path, int flags) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), flags, 0644);
        char sleep[] = "sleep";
        char forever[] = "1000";
        char* argv[] = {sleep, forever, nullptr};
        // The open happens in the child before posix_spawnp returns.
        if (::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~THolder() { End(); }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    bool Running() const { return pid_ > 0; }
    void End() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

class FileLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vistrel-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        photo_ = root_ + "/photo.jpg";
        std::ofstream(photo_) << "bytes of a photo";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string root_;
    std::string photo_;
    TFileLockTest lockTest_;
};

TEST_F(FileLockTest, FileNobodyElseHoldsIsFree) {
    fs::create_directory(root_ + "/folder");
    ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0644), 0);
    std::ofstream(root_ + "/readonly.jpg") << "read-only photo";
    fs::permissions(root_ + "/readonly.jpg", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink(photo_, root_ + "/link.jpg");
    for (const char* name : {"/photo.jpg", "/missing.jpg", "/readonly.jpg", "/folder", "/fifo",
                             "/link.jpg", "/dangling/x.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(lockTest_.IsFileLocked(root_ + name));
    }
}

TEST_F(FileLockTest, FileHeldOpenByAnotherProgramIsLockedUntilItCloses) {
    struct Row {
        const char* how;
        int flags;
    };
    const std::vector<Row> rows = {
        {"reading", O_RDONLY},
        {"writing", O_WRONLY | O_APPEND},
        {"both", O_RDWR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        THolder holder(photo_, row.flags);
        ASSERT_TRUE(holder.Running());
        EXPECT_TRUE(lockTest_.IsFileLocked(photo_));
        EXPECT_TRUE(lockTest_.IsFileLocked(photo_));  // asked again: still held
        // A link to it names the same file.
        fs::create_symlink(photo_, root_ + "/link.jpg");
        EXPECT_TRUE(lockTest_.IsFileLocked(root_ + "/link.jpg"));
        fs::remove(root_ + "/link.jpg");
        holder.End();
        EXPECT_FALSE(lockTest_.IsFileLocked(photo_));
    }
}

TEST_F(FileLockTest, LeaseWithoutAnAnswerForAnotherOwnersFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to ask as another user";
    }
    fs::permissions(root_, fs::perms(0755));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        const auto probe = ProbeOpenByOthers(photo_);
        ::_exit(probe ? static_cast<int>(probe->answer) : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TOpenByOthers::Unknown));
}

// Where leases say nothing, a file counts as written until it looks the same on two passes.
TEST(FileLockFallbackTest, UnknownFileIsFreeOnceItsStampHoldsStill) {
    using namespace std::chrono_literals;
    struct Ask {
        std::string path;
        std::optional<TOpenProbe> probe;
        bool locked;
        // Since the question before: by default, one timer pass later.
        std::chrono::milliseconds after = 500ms;
    };
    const TFileStamp first{100, 1};
    const TFileStamp grown{200, 2};
    const TFileStamp touched{100, 3};
    const auto unknown = [](TFileStamp stamp) {
        return std::optional<TOpenProbe>(TOpenProbe{TOpenByOthers::Unknown, stamp});
    };
    const std::vector<std::vector<Ask>> sequences = {
        {{"a", unknown(first), true}, {"a", unknown(first), false}},
        {{"a", unknown(first), true}, {"a", unknown(grown), true}, {"a", unknown(grown), false}},
        // Only the modification time moved.
        {{"a", unknown(first), true},
         {"a", unknown(touched), true},
         {"a", unknown(touched), false}},
        // Another file with the same stamp is another file.
        {{"a", unknown(first), true}, {"b", unknown(first), true}, {"b", unknown(first), false}},
        // Two files asked about in turn (a held file passed over and the one behind it) settle
        // each on its own.
        {{"a", unknown(first), true},
         {"b", unknown(grown), true},
         {"a", unknown(first), false},
         {"b", unknown(grown), false}},
        // Settled once: the next question watches it afresh.
        {{"a", unknown(first), true}, {"a", unknown(first), false}, {"a", unknown(first), true}},
        // Passes that closes start come close together: however many, the stamp has to hold
        // still for a timer interval, counted from the last change.
        {{"a", unknown(first), true},
         {"a", unknown(first), true, 5ms},
         {"a", unknown(first), true, 5ms},
         {"a", unknown(first), false, 490ms}},
        {{"a", unknown(first), true},
         {"a", unknown(grown), true, 450ms},
         {"a", unknown(grown), true, 100ms},
         {"a", unknown(grown), false, 400ms}},
        // The lease's own answers are taken as they are.
        {{"a", TOpenProbe{TOpenByOthers::Yes, first}, true},
         {"a", TOpenProbe{TOpenByOthers::No, first}, false},
         {"a", std::nullopt, false}},
    };
    for (std::size_t index = 0; index < sequences.size(); ++index) {
        SCOPED_TRACE(index);
        const std::vector<Ask>& sequence = sequences[index];
        std::size_t step = 0;
        TFileLockTest::TClock::time_point now{};
        TFileLockTest lockTest(
            [&](const std::string& path) {
                EXPECT_EQ(path, sequence[step].path);
                return sequence[step].probe;
            },
            [&] {
                return now;
            });
        for (; step < sequence.size(); ++step) {
            SCOPED_TRACE(step);
            now += sequence[step].after;
            EXPECT_EQ(lockTest.IsFileLocked(sequence[step].path), sequence[step].locked);
        }
    }
}

}  // namespace
}  // namespace vistrel::app
