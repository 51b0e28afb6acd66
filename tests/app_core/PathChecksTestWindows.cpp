#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PathChecksFixture.h"
#include "app/core/PathChecks.h"

// The path checks' Windows facts: names without regard to case, "\" beside "/", UTF-16 names,
// drives.
namespace vistrel::app {

// A name that is no UTF-8 names nothing that can exist.
std::vector<test::EntryCase> test::SystemEntries(const std::string&) {
    return {{"PHOTO.JPG", true, false}, {"bad-\xff.jpg", false, false}};
}

std::vector<std::string> test::Spellings(const std::string& path) {
    std::string backslashed = path;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    return {path, backslashed};
}

namespace {

using namespace test;  // the fixture

TEST_F(PathChecksTest, FolderIsTheSameWhateverItsCaseAndSteps) {
    ASSERT_TRUE(FolderIdOf(root_ + "/folder"));
    EXPECT_EQ(FolderIdOf(root_ + "/FOLDER/../folder/."), FolderIdOf(root_ + "/folder"));
}

// The drive's root holds what lies right below it.
TEST_F(PathChecksTest, DriveRootHoldsWhatIsBelowIt) {
    const std::string drive = root_.substr(0, 2) + "\\";
    EXPECT_EQ(ContainingFolderIdOf(drive + "x.jpg"), FolderIdOf(drive));
}

}  // namespace
}  // namespace vistrel::app
