#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/ErrorText.h"

namespace vistrel::app {
namespace {

TEST(ErrorTextTest, FullStopOnlyAfterCharactersAboveIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Disk full", "Disk full."},
        {"Disk full.", "Disk full."},
        {"Really?", "Really?."},  // "?" is above "."
        {"Done!", "Done!"},       // "!" is below "."
        {"a-", "a-"},
        {"a/", "a/."},
        {"文件夹", "文件夹."},
        {"。", "。."},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(StandardErrorText(message), shown) << message;
    }
}

}  // namespace
}  // namespace vistrel::app
