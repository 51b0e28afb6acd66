#include <gtest/gtest.h>

#include <string>

#include "FormWindow.h"
#include "UserMessages.h"

namespace vistrel::app {
namespace {

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

// Headless a notice is a line on standard error, cut as a balloon would cut it: 63 UTF-16 units
// of title, 255 of text, never half of a surrogate pair.
TEST(NoticeTest, CutToTheBalloonLimitsWithoutHalfASurrogatePair) {
    SetHeadless(true);
    TFormWindow window;
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string shownTitle;
        std::string shownText;
    };
    const Case cases[] = {
        {"within the limits", Repeat('t', 61) + face, Repeat('a', 253) + face,
         Repeat('t', 61) + face, Repeat('a', 253) + face},
        {"a pair across the limit", Repeat('t', 62) + face, Repeat('a', 254) + face,
         Repeat('t', 62), Repeat('a', 254)},
        {"longer", Repeat('t', 70), Repeat('a', 254) + "\xE6\x8F\x90" + "more", Repeat('t', 63),
         Repeat('a', 254) + "\xE6\x8F\x90"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ::testing::internal::CaptureStderr();
        window.ShowNotice(test.title, test.text);
        const std::string line = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.ends_with(" [" + test.shownTitle + "] " + test.shownText + "\n")) << line;
    }
}

}  // namespace
}  // namespace vistrel::app
