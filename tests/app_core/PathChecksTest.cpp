#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PathChecksFixture.h"
#include "app/core/PathChecks.h"

namespace vistrel::app {
namespace {

using namespace test;  // the fixture and this system's entries

// Each kind of entry the watched tree may hold, and what the intake is told of it, however the
// path is written.
TEST_F(PathChecksTest, EachKindOfEntryIsToldApart) {
    // "missing/photo.jpg" is a photo whose folder was renamed away; a file where a folder should
    // be is not "nothing".
    std::vector<EntryCase> entries = {
        {"photo.jpg", true, false},    {"folder", false, false},
        {"missing.jpg", false, true},  {"missing/photo.jpg", false, true},
        {"photo.jpg/x", false, false},
    };
    for (EntryCase& own : SystemEntries(root_)) {
        entries.push_back(std::move(own));
    }
    for (const EntryCase& entry : entries) {
        for (const std::string& path : Spellings(root_ + "/" + entry.name)) {
            SCOPED_TRACE(path);
            EXPECT_EQ(IsRegularFile(path), entry.regularFile);
            EXPECT_EQ(NothingAt(path), entry.nothing);
        }
    }
}

// A folder is the same one by every spelling that leads to it; a file is no folder.
TEST_F(PathChecksTest, FolderIsKnownByEveryPathToIt) {
    const auto folder = FolderIdOf(root_ + "/folder");
    ASSERT_TRUE(folder);
    for (const std::string& path : Spellings(root_ + "/folder")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FolderIdOf(path), folder);
    }
    for (const std::string& path : Spellings(root_ + "/folder/x.jpg")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContainingFolderIdOf(path), folder);
    }
    EXPECT_NE(FolderIdOf(root_), folder);
    EXPECT_FALSE(FolderIdOf(root_ + "/photo.jpg"));
    EXPECT_FALSE(ContainingFolderIdOf(root_ + "/missing/x.jpg"));
}

}  // namespace
}  // namespace vistrel::app
