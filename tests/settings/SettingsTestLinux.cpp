#include <sys/stat.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <sstream>
#include <string>

#include "SettingsTestSupport.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/Sources.h"
#include "app/settings/Values.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"

// The settings' Linux facts: where the files are, FIFOs and devices, the package's file.
namespace vistrel::settings {

std::string test::AbsoluteFolder(std::string_view relative) {
    std::string folder = "/";  // appended, for the reason in the test below
    folder += relative;
    return folder;
}

std::vector<test::LocationCase> test::LocationCases() {
    return {LocationCase{"home",
                         {{"HOME", "/home/u"}},
                         {"/etc/vistrel/vistrel.conf", "/home/u/.config/vistrel/vistrel.conf"}},
            LocationCase{"config_home",
                         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg/"}},
                         {"/etc/vistrel/vistrel.conf", "/cfg/vistrel/vistrel.conf"}},
            LocationCase{"system_override",
                         {{"HOME", "/home/u"}, {"VISTREL_SYSTEM_CONFIG", "/tmp/s.conf"}},
                         {"/tmp/s.conf", "/home/u/.config/vistrel/vistrel.conf"}}};
}

const char* const test::kExecutableFolder = "/opt/vistrel";

std::vector<test::DataCase> test::DataCases() {
    return {DataCase{"default_is_beside_the_executable", "", {}, "/opt/vistrel/"},
            DataCase{"absolute", "/var/lib/vistrel", {}, "/var/lib/vistrel/"},
            DataCase{"absolute_with_slash", "/var/lib/vistrel/", {}, "/var/lib/vistrel/"},
            DataCase{"home_relative", "~/photos", {{"HOME", "/home/u"}}, "/home/u/photos/"},
            DataCase{"home_itself", "~", {{"HOME", "/home/u/"}}, "/home/u/"},
            DataCase{"cache_default", "cache", {{"HOME", "/home/u"}}, "/home/u/.cache/vistrel/"},
            DataCase{"cache_from_xdg",
                     "cache",
                     {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/fast/cache"}},
                     "/fast/cache/vistrel/"}};
}

namespace {

using namespace test;  // the shared helpers

TEST_F(SettingsSourcesTest, OnlyARegularFileIsRead) {
    // A FIFO would hold the start waiting for a writer that never comes.
    ASSERT_EQ(::mkfifo(files_.user.c_str(), 0600), 0);
    try {
        LoadSettings(files_, {});
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(error.what(), files_.user + ": not a regular file");
    }
    std::filesystem::remove(files_.user);
    std::filesystem::create_symlink("/dev/null", files_.user);
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

TEST(DataFolderErrorTest, CacheWithoutAHomeIsAnError) {
    TSettings settings;
    settings.dataDir = "cache";
    EXPECT_THROW(DataFolder(settings, "/opt/vistrel/", From({})), TSettingsError);
}

// The file the package installs in /etc shows every key commented out, each with a value that
// reads once uncommented.
TEST(ShippedSettingsFileTest, NamesEveryKeyCommentedOutWithAGoodValue) {
    std::istringstream file(support::readText(support::sourceDir() / "packaging/vistrel.conf"));
    std::string all;
    std::string uncommented;
    for (std::string line; std::getline(file, line);) {
        all += line + "\n";
        for (const TKey& key : Keys()) {
            // Appended rather than "#" + string: g++ 12 at -O3 takes that, inlined here, for an
            // overlapping copy (-Wrestrict).
            std::string commented = "#";
            commented.append(key.name).append(" = ");
            if (line.starts_with(commented)) {
                uncommented += line.substr(1) + "\n";
            }
        }
    }
    EXPECT_EQ(Applied(ParseSettingsText(all, "vistrel.conf")), TSettings{});
    const TSettingsLayer layer = ParseSettingsText(uncommented, "vistrel.conf");
    EXPECT_TRUE(layer.port && layer.listen && layer.dataDir && layer.allowFolders &&
                layer.allowOrigins && layer.allowHosts)
        << uncommented;
}

}  // namespace
}  // namespace vistrel::settings
