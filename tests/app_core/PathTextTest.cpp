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

// cases, then the system's own.
template <typename Case>
std::vector<Case> With(std::vector<Case> cases, const std::vector<Case>& system) {
    cases.insert(cases.end(), system.begin(), system.end());
    return cases;
}

TEST(PathTextTest, JoinsWithOneSeparator) {
    const std::vector<TTrailingCase> cases = With<TTrailingCase>(
        {
            {"", S},
            {"/", "/"},
            {"/a", "/a" + S},
            {"/a/", "/a/"},
            {"/相机", "/相机" + S},
        },
        SystemCases().trailing);
    for (const TTrailingCase& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(WithTrailingSeparator(c.folder), c.withSeparator);
        EXPECT_EQ(JoinPath(c.folder, "b.jpg"), c.withSeparator + "b.jpg");
    }
}

TEST(PathTextTest, PathBelowAFolderIsWhatFollowsItAndOneSeparatorAndMovesWithIt) {
    const std::vector<TBelowCase> cases = With<TBelowCase>(
        {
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
        },
        SystemCases().below);
    for (const TBelowCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.folder);
        EXPECT_EQ(PathBelow(c.path, c.folder), c.below);
        // Moved, the folder's part gives way and the rest stays, its separator as written.
        const std::string path = c.path;
        EXPECT_EQ(MovedPath(c.path, c.folder, "/z"),
                  c.below ? std::optional("/z" + path.substr(path.size() - c.below->size() - 1))
                          : std::nullopt);
    }
}

TEST(PathTextTest, SamePathComparesTheTextAsWritten) {
    const std::vector<TSameCase> cases = With<TSameCase>(
        {
            {"/a/b", "/a/b", true},
            {"", "", true},
            {"/a/b", "/a/c", false},
            {"/a/b", "/a//b", false},
            {"/a/b", "/a/b/", false},
            {"/a/./b", "/a/b", false},
        },
        SystemCases().same);
    for (const TSameCase& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        EXPECT_EQ(SamePath(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace vistrel::app
