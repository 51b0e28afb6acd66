#include <gtest/gtest.h>

#include <string>

#include "FormWindow.h"
#include "UserMessages.h"

namespace vistrel::app {
namespace {

// Headless a notice is a line on standard error, cut as the tray cuts it (the cases of the cut are
// ShellCommonTest's): here a surrogate pair across both limits.
TEST(NoticeTest, HeadlessLineIsCutAsTheTrayCutsIt) {
    SetHeadless(true);
    TFormWindow window;
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    ::testing::internal::CaptureStderr();
    window.ShowNotice(std::string(62, 't') + face, std::string(254, 'a') + face);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(line.ends_with(" [" + std::string(62, 't') + "] " + std::string(254, 'a') + "\n"))
        << line;
}

}  // namespace
}  // namespace vistrel::app
