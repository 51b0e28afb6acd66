#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PathTextCases.h"
#include "app/core/PathText.h"

namespace vistrel::app {

// Windows takes "\" and "/" alike and names without regard to case, ordinally: "É" and "é" are
// one name, and no language's rules apply.
std::vector<TBelowCase> SystemBelowCases() {
    return {
        {"C:\\Photos\\Exam\\1.jpg", "C:\\Photos", "Exam\\1.jpg"},
        {"c:\\photos\\Exam\\1.jpg", "C:/PHOTOS/", "Exam\\1.jpg"},
        {"C:/Photos/Exam", "C:\\Photos\\", "Exam"},
        {"C:\\Caméra\\1.jpg", "c:\\CAMÉRA", "1.jpg"},
        {"\\\\server\\share\\1.jpg", "//SERVER/share", "1.jpg"},
        {"C:\\x", "C:\\", "x"},
        {"C:\\PhotosOld\\1.jpg", "C:\\Photos", std::nullopt},
        {"D:\\Photos\\1.jpg", "C:\\Photos", std::nullopt},
    };
}

namespace {

TEST(PathTextWindowsTest, EitherSeparatorAndNoCase) {
    EXPECT_EQ(PathSeparator(), '\\');
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(SamePath("C:\\Temp\\", "c:/TEMP/"));
    EXPECT_EQ(WithTrailingSeparator("C:\\a/"), "C:\\a/");
    EXPECT_EQ(JoinPath("C:\\a", "b.jpg"), "C:\\a\\b.jpg");
    // Ill-formed UTF-8 names no file on Windows: only the same octets are the same path.
    const std::string illFormed = "C:\\\xff";
    EXPECT_TRUE(SamePath(illFormed, "C:/\xff"));
    EXPECT_FALSE(SamePath(illFormed + "A", illFormed + "a"));
}

}  // namespace
}  // namespace vistrel::app
