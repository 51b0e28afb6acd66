#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PathTextCases.h"
#include "app/core/PathText.h"

namespace vistrel::app {
namespace {

// What holds on both systems: "/" separates on each, and new separators are the system's.
const std::string S(1, PathSeparator());

TEST(PathTextTest, JoinsWithOneSeparator) {
    struct Case {
        std::string folder;
        std::string withSeparator;
        std::string joined;  // with "b"
    };
    const Case cases[] = {
        {"", S, S + "b"},
        {"/", "/", "/b"},
        {"/a", "/a" + S, "/a" + S + "b"},
        {"/a/", "/a/", "/a/b"},
        {"/相机", "/相机" + S, "/相机" + S + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(WithTrailingSeparator(c.folder), c.withSeparator);
        EXPECT_EQ(JoinPath(c.folder, "b"), c.joined);
    }
}

TEST(PathTextTest, PathBelowAFolderIsWhatFollowsItAndOneSeparator) {
    std::vector<TBelowCase> cases = {
        {"/a/b/c", "/a", "b/c"},
        {"/a/b/c", "/a/", "b/c"},
        {"/a/b", "/a//", "b"},
        {"/x", "/", "x"},
        {"/a//b", "/a", "/b"},
        {"/相机/照片.jpg", "/相机", "照片.jpg"},
        {"/相机/照片.jpg", "/相", std::nullopt},
        {"/ab/c", "/a", std::nullopt},
        {"/a", "/a", std::nullopt},
        {"/a/", "/a", std::nullopt},
        {"/a/b", "/a/b/c", std::nullopt},
        {"/a/b", "", std::nullopt},
        {"a/b", "/a", std::nullopt},
    };
    const std::vector<TBelowCase> system = SystemBelowCases();
    cases.insert(cases.end(), system.begin(), system.end());
    for (const TBelowCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.folder);
        EXPECT_EQ(PathBelow(c.path, c.folder), c.below);
    }
}

TEST(PathTextTest, SamePathComparesTheTextAsWritten) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},   {"", "", true},           {"/a/b", "/a/c", false},
        {"/a/b", "/a//b", false}, {"/a/b", "/a/b/", false}, {"/a/./b", "/a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(SamePath(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace vistrel::app
