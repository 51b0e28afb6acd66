#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where the settings files are for an environment.
struct LocationCase {
    std::string name;
    TEnv env;
    TSettingsFiles files;
};

// The data folder a data-dir value names in an environment, beside the executable's folder
// kExecutableFolder.
struct DataCase {
    std::string name;
    std::string dataDir;
    TEnv env;
    std::string folder;
};

// This system's cases of each (SettingsTestLinux.cpp, SettingsTestWindows.cpp).
std::vector<LocationCase> LocationCases();
std::vector<DataCase> DataCases();
extern const char* const kExecutableFolder;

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
