#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkingFolderFixture.h"
#include "app/core/WorkingFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;
using namespace test;  // the fixture and this system's cases

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every entry below folder, links not followed: a file's bytes, "folder" or "link to" its target.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (entry.is_symlink()) {
            tree[name] = "link to " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_directory()) {
            tree[name] = "folder";
        } else {
            tree[name] = Read(entry.path().string());
        }
    }
    return tree;
}

TEST(OwnEntryNameTest, OnlyTheNamesVistrelMakes) {
    for (const char* own : {"success.jpg", "version.jpg", "20240101-120000000.jpg",
                            "99991231-235959999.jpg", ".converting-a1B2c3", ".marker-Zz9_x."}) {
        EXPECT_TRUE(IsOwnEntryName(own)) << own;
    }
    for (const char* other :
         {"notes.txt", "Success.jpg", "success.jpeg", "20240101-120000000.JPG",
          "20240101-12000000.jpg", "2024010a-120000000.jpg", "20240101_120000000.jpg",
          "20240101-120000000.jpg.bak", ".converting-", ".converting-abcdefg", ".marker-abc",
          "photo.jpg", ".bashrc"}) {
        EXPECT_FALSE(IsOwnEntryName(other)) << other;
    }
}

// --data-dir ~ must not wipe what a person keeps in ~/temp.
TEST_F(WorkingFolderTest, OnlyOwnNamesAreRemoved) {
    Prepare();
    fs::create_directories(temp_ + "a/b");
    std::ofstream(temp_ + "a/b/old.jpg") << "old";
    for (const char* own : {"success.jpg", "version.jpg", "20240101-120000000.jpg",
                            ".converting-abc123", ".marker-xyz789"}) {
        std::ofstream(temp_ + own) << "ours";
    }
    std::ofstream(temp_ + "notes.txt") << "a person's";
    fs::create_directory(temp_ + "20240101-120000001.jpg");  // a folder is never ours

    const std::vector<std::string> kept = Prepare();
    const std::set<std::string> left{"a", "notes.txt", "20240101-120000001.jpg"};
    EXPECT_EQ(Entries(temp_), left);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), left);
    EXPECT_EQ(Read(temp_ + "a/b/old.jpg"), "old");
    EXPECT_EQ(pauses_, 0);
}

TEST_F(WorkingFolderTest, MissingFoldersAreMadeForThisUserOnly) {
    temp_ = root_ + "/x/y/temp/";
    {
        const CreationMaskCleared cleared;
        Prepare();
    }
    for (const std::string& made : {root_ + "/x", root_ + "/x/y", root_ + "/x/y/temp"}) {
        EXPECT_TRUE(ForThisUserOnly(made)) << made;
    }
}

TEST_F(WorkingFolderTest, FileInTheWayGivesUpAfterRetrying) {
    std::ofstream(root_ + "/temp") << "in the way";
    EXPECT_THROW(Prepare(), std::runtime_error);
    EXPECT_GT(pauses_, 0);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/temp"));
}

// Another user could swap the photos, or plant a link that makes a marker land elsewhere: the
// start refuses before anything is written or removed, and so does making temp/ again.
TEST_F(WorkingFolderTest, FolderAnotherUserCouldTakeOverIsRefusedUntouched) {
    const std::vector<UnsafeCase> cases = UnsafeCases();
    for (const UnsafeCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string data = root_ + "/" + std::to_string(&c - cases.data());
        const std::string temp = data + "/temp";
        if (!c.make(data, temp)) {
            continue;
        }
        std::ofstream(temp + "/20240101-120000000.jpg") << "swapped photo";
        const auto before = Tree(data);

        EXPECT_THROW(PrepareTempDir(temp + "/", [] {}), TUnsafeFolderError);
        EXPECT_EQ(Tree(data), before);
        EXPECT_THROW(RemakeTempDir(temp + "/"), TUnsafeFolderError);
        EXPECT_EQ(Tree(data), before);
    }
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
    EXPECT_TRUE(ForThisUserOnly(temp_));
    EXPECT_FALSE(folder.Use().remade);
    // The cache cleaner removed the data folder along with it.
    fs::remove_all(root_);
    EXPECT_TRUE(folder.Use().remade);
    EXPECT_TRUE(fs::is_directory(temp_));
}

}  // namespace
}  // namespace vistrel::app
