#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/WorkingFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// The user and group that no file of the test belongs to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

class WorkingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vistrel-folder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        temp_ = root_ + "/temp/";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::set<std::string> Entries(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string Read(const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    static mode_t Mode(const std::string& path) {
        struct stat info = {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    std::vector<std::string> Prepare() {
        return PrepareTempDir(temp_,
                              [this] {
                                  ++pauses_;
                              })
            .kept;
    }

    std::string root_;
    std::string temp_;
    int pauses_ = 0;
};

// --data-dir ~ must not wipe what a person keeps in ~/temp.
TEST_F(WorkingFolderTest, OnlyOwnNamesAreRemovedAndLinksNeverFollowed) {
    fs::create_directories(temp_ + "a/b");
    std::ofstream(temp_ + "a/b/old.jpg") << "old";
    for (const char* own : {"success.jpg", "version.jpg", "20240101-120000000.jpg",
                            ".converting-abc123", ".marker-xyz789"}) {
        std::ofstream(temp_ + own) << "ours";
    }
    std::ofstream(temp_ + "notes.txt") << "a person's";
    fs::create_directory(temp_ + "20240101-120000001.jpg");  // a folder is never ours
    fs::create_directories(root_ + "/kept");
    std::ofstream(root_ + "/kept/file") << "keep";
    std::ofstream(root_ + "/victim") << "victim";
    fs::create_directory_symlink(root_ + "/kept", temp_ + "link");
    fs::create_symlink(root_ + "/victim", temp_ + "20240101-120000002.jpg");

    const std::vector<std::string> kept = Prepare();
    const std::set<std::string> left{"a", "notes.txt", "20240101-120000001.jpg", "link"};
    EXPECT_EQ(Entries(temp_), left);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), left);
    EXPECT_EQ(Read(temp_ + "a/b/old.jpg"), "old");
    EXPECT_EQ(Entries(root_ + "/kept"), std::set<std::string>{"file"});
    EXPECT_EQ(Read(root_ + "/victim"), "victim");
    EXPECT_EQ(pauses_, 0);
}

TEST_F(WorkingFolderTest, LinkNamedTempIsRemovedItself) {
    fs::create_directories(root_ + "/target");
    std::ofstream(root_ + "/target/file") << "keep";
    fs::create_directory_symlink(root_ + "/target", root_ + "/temp");
    Prepare();
    EXPECT_FALSE(fs::is_symlink(root_ + "/temp"));
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_EQ(Entries(root_ + "/target"), std::set<std::string>{"file"});
}

TEST_F(WorkingFolderTest, MissingFoldersAreMadeForThisUserOnly) {
    temp_ = root_ + "/x/y/temp/";
    const mode_t mask = ::umask(0);
    Prepare();
    ::umask(mask);
    for (const std::string& made : {root_ + "/x", root_ + "/x/y", root_ + "/x/y/temp"}) {
        EXPECT_EQ(Mode(made), 0700U) << made;
    }
}

TEST_F(WorkingFolderTest, FileInTheWayGivesUpAfterRetrying) {
    std::ofstream(root_ + "/temp") << "in the way";
    EXPECT_THROW(Prepare(), std::runtime_error);
    EXPECT_GT(pauses_, 0);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/temp"));
}

// Another user made temp/ in a shared place and planted version.jpg as a link to the victim's
// file: the start refuses before anything is written or removed.
TEST_F(WorkingFolderTest, FolderAnotherUserCouldTakeOverIsRefusedUntouched) {
    struct Row {
        std::string name;
        std::function<void(const std::string& data, const std::string& temp)> plant;
        bool needsRoot;
    };
    const auto chmodTo = [](mode_t mode) {
        return [mode](const std::string&, const std::string& temp) {
            ASSERT_EQ(::chmod(temp.c_str(), mode), 0);
        };
    };
    const std::vector<Row> rows = {
        {"temp writable by all", chmodTo(01777), false},
        {"temp writable by all without sticky bit", chmodTo(0777), false},
        {"temp writable by another group",
         [](const std::string&, const std::string& temp) {
             ASSERT_EQ(::chown(temp.c_str(), static_cast<uid_t>(-1), kNoGroup), 0);
             ASSERT_EQ(::chmod(temp.c_str(), 0770), 0);
         },
         true},
        {"temp of another user",
         [](const std::string&, const std::string& temp) {
             ASSERT_EQ(::chown(temp.c_str(), kNobody, kNoGroup), 0);
             ASSERT_EQ(::chmod(temp.c_str(), 0755), 0);
         },
         true},
        {"data folder writable by all without sticky bit",
         [](const std::string& data, const std::string&) {
             ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
         },
         false},
        {"data folder of another user",
         [](const std::string& data, const std::string&) {
             ASSERT_EQ(::chown(data.c_str(), kNobody, kNoGroup), 0);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a file to another user here\n",
                        row.name.c_str());
            continue;
        }
        const std::string data = root_ + "/" + std::to_string(&row - rows.data());
        const std::string temp = data + "/temp";
        fs::create_directories(temp);
        std::ofstream(data + "/victim") << "victim";
        fs::create_symlink(data + "/victim", temp + "/version.jpg");
        std::ofstream(temp + "/20240101-120000000.jpg") << "swapped photo";
        row.plant(data, temp);

        EXPECT_THROW(PrepareTempDir(temp + "/", [] {}), TUnsafeFolderError);
        EXPECT_EQ(Read(data + "/victim"), "victim");
        EXPECT_TRUE(fs::is_symlink(temp + "/version.jpg"));
        EXPECT_EQ(Read(temp + "/20240101-120000000.jpg"), "swapped photo");
        EXPECT_THROW(RemakeTempDir(temp + "/"), TUnsafeFolderError);
        ::chmod(data.c_str(), 0700);
    }
}

// /tmp itself: writable by all, with the sticky bit that keeps others from renaming our temp/.
TEST_F(WorkingFolderTest, SharedFolderWithStickyBitServes) {
    ASSERT_EQ(::chmod(root_.c_str(), 01777), 0);
    EXPECT_NO_THROW(Prepare());
    EXPECT_EQ(Mode(temp_) & 0077, 0U);
}

TEST_F(WorkingFolderTest, RemovedWhileRunningIsMadeAgain) {
    TWorkingFolder folder(temp_);
    folder.Prepare([] {});
    const auto first = folder.Use();
    EXPECT_FALSE(first.remade);
    ASSERT_TRUE(first.folder->held());
    fs::remove_all(temp_);
    const auto again = folder.Use();
    EXPECT_TRUE(again.remade);
    EXPECT_TRUE(again.folder->atItsPath());
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_EQ(Mode(temp_) & 0077, 0U);
    EXPECT_FALSE(folder.Use().remade);
    // The cache cleaner removed the data folder along with it.
    fs::remove_all(root_);
    EXPECT_TRUE(folder.Use().remade);
    EXPECT_TRUE(fs::is_directory(temp_));
}

// In a folder a group may write, another user renames temp/ away and puts a folder of their own in
// its place, with the markers' names linked to the victim's files. Nothing is written, opened or
// removed there: the folder is refused (said once) until it can be made again.
TEST_F(WorkingFolderTest, FolderSwappedWhileRunningIsNeverUsed) {
    TWorkingFolder folder(temp_);
    folder.Prepare([] {});
    const auto held = folder.Use().folder;
    std::ofstream(root_ + "/victim") << "victim";
    fs::rename(root_ + "/temp", root_ + "/renamed");
    fs::create_directory(temp_);
    ASSERT_EQ(::chmod(temp_.c_str(), 0777), 0);  // not this user's alone: as another user's
    fs::create_symlink(root_ + "/victim", temp_ + "success.jpg");

    EXPECT_FALSE(held->atItsPath());
    const auto refused = folder.Use();
    EXPECT_FALSE(refused.folder->held());
    EXPECT_TRUE(refused.unsafe);
    EXPECT_NE(refused.refusal.find("writable by others"), std::string::npos) << refused.refusal;
    const auto again = folder.Use();
    EXPECT_FALSE(again.folder->held());
    EXPECT_EQ(again.refusal, "");  // told once
    EXPECT_FALSE(again.folder->removeFile("success.jpg"));
    EXPECT_EQ(Entries(temp_), std::set<std::string>{"success.jpg"});
    EXPECT_EQ(Read(root_ + "/victim"), "victim");

    // Once the other folder has gone, the next use makes a new one of this user's.
    fs::remove_all(temp_);
    const auto remade = folder.Use();
    EXPECT_TRUE(remade.remade);
    EXPECT_TRUE(remade.folder->held());
    EXPECT_EQ(Mode(temp_) & 0077, 0U);
}

}  // namespace
}  // namespace vistrel::app
