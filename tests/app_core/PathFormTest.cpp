#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/PathForm.h"

namespace vistrel::app {
namespace {

// What Windows would do with a folder named by a page, told before anything touches it. Plain
// text rules: they run on every system.
TEST(PathFormTest, WindowsReadsTheTextAsAFolderAShareOrADevice) {
    struct Row {
        std::string path;
        TPathForm form;
    };
    const std::vector<Row> rows = {
        {R"(C:\Camera)", TPathForm::Local},
        {"C:/Camera/2024", TPathForm::Local},
        {R"(D:\)", TPathForm::Local},
        {R"(C:\照片\眼底)", TPathForm::Local},
        {"relative\\folder", TPathForm::Local},
        {R"(\rooted)", TPathForm::Local},
        {"", TPathForm::Local},
        {R"(C:\Camera\nullable)", TPathForm::Local},  // only the whole base name is a device's
        {R"(C:\Camera\COM10)", TPathForm::Local},
        {R"(C:\console)", TPathForm::Local},
        {R"(\\host\share)", TPathForm::Network},
        {R"(\\host\share\Camera)", TPathForm::Network},
        {"//host/share/Camera", TPathForm::Network},
        {R"(/\host\share)", TPathForm::Network},
        {R"(\\192.0.2.7\c$)", TPathForm::Network},
        {R"(\\host)", TPathForm::Network},
        {R"(\\.\C:\Camera)", TPathForm::Device},
        {R"(\\.\pipe\x)", TPathForm::Device},
        {R"(\\?\C:\Camera)", TPathForm::Device},
        {R"(\\?\GLOBALROOT\Device\Mup\host\share)", TPathForm::Device},
        {R"(\\?\UNC\host\share)", TPathForm::Device},
        {"//?/C:/Camera", TPathForm::Device},
        {R"(\\.)", TPathForm::Device},
        {R"(\??\C:\Camera)", TPathForm::Device},
        {"NUL", TPathForm::Device},
        {"nul", TPathForm::Device},
        {R"(C:\Camera\NUL)", TPathForm::Device},
        {R"(C:\Camera\nul.txt)", TPathForm::Device},
        {R"(C:\Camera\NUL  .jpg)", TPathForm::Device},
        {R"(C:\COM1\Camera)", TPathForm::Device},
        {"com9", TPathForm::Device},
        {"LPT0", TPathForm::Device},
        {"COM\xC2\xB9", TPathForm::Device},  // COM with a superscript one
        {"lpt\xC2\xB3.log", TPathForm::Device},
        {"CON", TPathForm::Device},
        {"prn", TPathForm::Device},
        {"Aux.dat", TPathForm::Device},
        {"CONIN$", TPathForm::Device},
        {"conout$", TPathForm::Device},
        {R"(C:\Camera:stream)", TPathForm::Device},
        {R"(C:\Camera\x::$DATA)", TPathForm::Device},
        {R"(1:\Camera)", TPathForm::Device},
        {"C:", TPathForm::DriveRelative},
        {"C:Camera", TPathForm::DriveRelative},
        {R"(z:..\Camera)", TPathForm::DriveRelative},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(WindowsPathForm(row.path), row.form);
    }
}

TEST(PathFormTest, TheShareOfANetworkPath) {
    struct Row {
        std::string path;
        std::optional<std::string> server;
        std::string share;
    };
    const std::vector<Row> rows = {
        {R"(\\host\share)", "host", "share"},   {R"(\\Host\Share\Camera\2024)", "Host", "Share"},
        {"//host/share/", "host", "share"},     {R"(\\host\)", std::nullopt, ""},
        {R"(\\host)", std::nullopt, ""},        {R"(\\?\UNC\host\share)", std::nullopt, ""},
        {R"(C:\host\share)", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto share = WindowsShareOf(row.path);
        ASSERT_EQ(share.has_value(), row.server.has_value());
        if (share) {
            EXPECT_EQ(share->server, *row.server);
            EXPECT_EQ(share->share, row.share);
        }
    }
}

}  // namespace
}  // namespace vistrel::app
