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

}  // namespace
}  // namespace vistrel::app
