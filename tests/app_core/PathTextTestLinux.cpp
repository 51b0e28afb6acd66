#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PathTextCases.h"
#include "app/core/PathText.h"

namespace vistrel::app {

// Linux tells names apart by case, and "\" is a character of a name like any other.
std::vector<TBelowCase> SystemBelowCases() {
    return {
        {"/Photos/x.jpg", "/photos", std::nullopt},
        {"/a\\b", "/a", std::nullopt},
        {"/a\\b/c", "/a\\b", "c"},
        {"/a/b", "/a\\", std::nullopt},
    };
}

namespace {

TEST(PathTextLinuxTest, CaseCountsAndOnlySlashSeparates) {
    EXPECT_EQ(PathSeparator(), '/');
    EXPECT_FALSE(IsPathSeparator('\\'));
    EXPECT_FALSE(SamePath("/Photos", "/photos"));
    EXPECT_FALSE(SamePath("/a\\b", "/a/b"));
    EXPECT_EQ(WithTrailingSeparator("/a\\"), "/a\\/");
}

}  // namespace
}  // namespace vistrel::app
