#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/Settings.h"
#include "app/settings/Sources.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

// What the settings tests of every system share.
namespace vistrel::settings::test {

// An absolute folder of this system from a relative one: "/srv/camera" on Linux, "C:\srv\camera"
// on Windows (SettingsTestLinux.cpp, SettingsTestWindows.cpp).
std::string AbsoluteFolder(std::string_view relative);

inline TSettings Applied(const TSettingsLayer& layer) {
    TSettings settings;
    Apply(layer, settings);
    return settings;
}

using TEnv = std::map<std::string, std::string>;

inline TEnvironment From(const TEnv& values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// A folder with the two settings files; removed at the end.
class SettingsSourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = support::makeTempFolder("vistrel-settings-");
        files_ = {folder_ + "/system.conf", folder_ + "/user.conf"};
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& path, const std::string& text) { support::writeFile(path, text); }

    std::string folder_;
    TSettingsFiles files_;
};

}  // namespace vistrel::settings::test
