#include <gtest/gtest.h>

#include <string>

#include "app/core/LogText.h"

namespace vistrel::app {
namespace {

// A folder name from a web page must neither end the journal's line nor steer a terminal.
TEST(EscapeControlsTest, ControlCharactersAreWrittenAsCodes) {
    struct Row {
        std::string text;
        std::string escaped;
    };
    const Row rows[] = {
        {"/srv/camera/", "/srv/camera/"},
        {"/srv/相机/ é", "/srv/相机/ é"},
        {"a\nVistrel: forged line", "a\\x0AVistrel: forged line"},
        {"\r\t\x1b[31mred", "\\x0D\\x09\\x1B[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009B2J"},                  // U+009B, the one-character CSI
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // U+00A0 is printable
        {"C:\\photos\\", "C:\\photos\\"},
        {"cut\xc2", "cut\xc2"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EscapeControls(row.text), row.escaped) << row.escaped;
    }
}

}  // namespace
}  // namespace vistrel::app
