#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "Version.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/Sources.h"
#include "app/settings/Values.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"

namespace vistrel::settings {
namespace {

namespace fs = std::filesystem;

TSettings Applied(const TSettingsLayer& layer) {
    TSettings settings;
    Apply(layer, settings);
    return settings;
}

struct GoodText {
    std::string name;
    std::string text;
    TSettings settings;
};

class GoodSettingsTextTest : public testing::TestWithParam<GoodText> {};

TEST_P(GoodSettingsTextTest, GivesTheSettings) {
    EXPECT_EQ(Applied(ParseSettingsText(GetParam().text, "f.conf")), GetParam().settings);
}

TSettings PortOnly(std::uint16_t port) {
    TSettings settings;
    settings.port = port;
    return settings;
}

TSettings Everything() {
    TSettings settings;
    settings.port = 56790;
    settings.listen = "127.0.0.1";
    settings.dataDir = "cache";
    settings.allowFolders = {"/srv/camera", "/srv/other camera"};
    settings.allowOrigins = {"https://camera.example.org"};
    settings.allowHosts = {"camera.example.org", "scanner"};
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GoodSettingsTextTest,
    testing::Values(GoodText{"empty", "", {}},
                    GoodText{"comments_and_blanks", "# port = 1\n\n   \n\t# listen = ::1\n", {}},
                    GoodText{"spaced", "port = 56790\n", PortOnly(56790)},
                    GoodText{"tight", "port=56790", PortOnly(56790)},
                    GoodText{"tabs_and_crlf", "\tport\t=\t56790\t\r\n", PortOnly(56790)},
                    GoodText{"last_wins", "port = 1\nport = 2\n", PortOnly(2)},
                    // As editors on other systems save UTF-8.
                    GoodText{"byte_order_mark", "\xEF\xBB\xBFport = 56790\n", PortOnly(56790)},
                    GoodText{"every_key",
                             "# shipped\nport = 56790\nlisten = 127.0.0.1\ndata-dir = cache\n"
                             "allow-folder = /srv/camera\nallow-folder = /srv/other camera\n"
                             "allow-origin = https://camera.example.org\n"
                             "allow-host = camera.example.org\nallow-host=scanner\n",
                             Everything()}),
    [](const testing::TestParamInfo<GoodText>& info) {
        return info.param.name;
    });

struct BadText {
    std::string name;
    std::string text;
    std::string message;
};

class BadSettingsTextTest : public testing::TestWithParam<BadText> {};

TEST_P(BadSettingsTextTest, NamesTheFileAndLine) {
    try {
        ParseSettingsText(GetParam().text, "/etc/vistrel/vistrel.conf");
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadSettingsTextTest,
    testing::Values(
        BadText{"no_equals", "# fine\nport 56790\n",
                "/etc/vistrel/vistrel.conf:2: \"key = value\" expected"},
        BadText{"unknown_key", "\n\n\nprot = 1\n",
                "/etc/vistrel/vistrel.conf:4: unknown key \"prot\""},
        BadText{"option_spelling", "--port = 1\n",
                "/etc/vistrel/vistrel.conf:1: unknown key \"--port\""},
        BadText{"bad_port", "port = 0\n",
                "/etc/vistrel/vistrel.conf:1: bad value \"0\" for port: a port is a number from 1 "
                "to 65535"},
        BadText{"empty_value", "listen =\n",
                "/etc/vistrel/vistrel.conf:1: bad value \"\" for listen: an IPv4 or IPv6 address "
                "such as 127.0.0.1 or ::1 is needed"},
        BadText{"comment_after_value", "port = 56790 # mine\n",
                "/etc/vistrel/vistrel.conf:1: bad value \"56790 # mine\" for port: a port is a "
                "number from 1 to 65535"},
        BadText{"relative_folder", "allow-folder = camera\n",
                "/etc/vistrel/vistrel.conf:1: bad value \"camera\" for allow-folder: an absolute "
                "folder or ~/... is needed"}),
    [](const testing::TestParamInfo<BadText>& info) {
        return info.param.name;
    });

// A folder with the two settings files; removed at the end.
class SettingsSourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vistrel-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        files_ = {folder_ + "/system.conf", folder_ + "/user.conf"};
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& path, const std::string& text) { support::writeFile(path, text); }

    std::string folder_;
    TSettingsFiles files_;
};

TEST_F(SettingsSourcesTest, UserFileWinsOverSystemFileAndCommandLineOverBothPerKey) {
    Write(files_.system,
          "port = 1\nlisten = 127.0.0.1\ndata-dir = /sys\nallow-folder = /a\nallow-folder = /b\n"
          "allow-origin = https://sys.example.org\n");
    Write(files_.user, "port = 2\nallow-folder = /c\n");
    TSettingsLayer commandLine;
    commandLine.port = 3;
    commandLine.allowOrigins = std::vector<std::string>{"https://cli.example.org"};

    TSettings expected;
    expected.port = 3;                                    // command line over both
    expected.listen = "127.0.0.1";                        // only the system's
    expected.dataDir = "/sys";                            // only the system's
    expected.allowFolders = {"/c"};                       // the user's list replaces
    expected.allowOrigins = {"https://cli.example.org"};  // command line replaces
    EXPECT_EQ(LoadSettings(files_, commandLine), expected);
}

TEST_F(SettingsSourcesTest, MissingFilesLeaveTheDefaults) {
    EXPECT_EQ(LoadSettings(files_, {}), TSettings{});
}

TEST_F(SettingsSourcesTest, MalformedOrUnreadableFileIsAnError) {
    Write(files_.user, "port = 56790\nlisten = nowhere\n");
    try {
        LoadSettings(files_, {});
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(files_.user + ":2: bad value \"nowhere\"", 0), 0U)
            << error.what();
    }
    fs::remove(files_.user);
    fs::create_directory(files_.user);  // opens, but cannot be read
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

TEST_F(SettingsSourcesTest, OnlyARegularFileIsRead) {
    // A FIFO would hold the start waiting for a writer that never comes.
    ASSERT_EQ(::mkfifo(files_.user.c_str(), 0600), 0);
    try {
        LoadSettings(files_, {});
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(error.what(), files_.user + ": not a regular file");
    }
    fs::remove(files_.user);
    fs::create_symlink("/dev/null", files_.user);
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

TEST_F(SettingsSourcesTest, OverlongFileIsAnError) {
    Write(files_.system, std::string(kMaxSettingsFileSize + 1, '#'));
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

using TEnv = std::map<std::string, std::string>;

TEnvironment From(const TEnv& values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

struct LocationCase {
    std::string name;
    TEnv env;
    TSettingsFiles files;
};

class SettingsFilesTest : public testing::TestWithParam<LocationCase> {};

TEST_P(SettingsFilesTest, FollowTheEnvironment) {
    const TSettingsFiles files = SettingsFiles(From(GetParam().env));
    EXPECT_EQ(files.system, GetParam().files.system);
    EXPECT_EQ(files.user, GetParam().files.user);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsFilesTest,
    testing::Values(LocationCase{"home",
                                 {{"HOME", "/home/u"}},
                                 {"/etc/vistrel/vistrel.conf",
                                  "/home/u/.config/vistrel/vistrel.conf"}},
                    LocationCase{"config_home",
                                 {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg/"}},
                                 {"/etc/vistrel/vistrel.conf", "/cfg/vistrel/vistrel.conf"}},
                    LocationCase{"system_override",
                                 {{"HOME", "/home/u"}, {"VISTREL_SYSTEM_CONFIG", "/tmp/s.conf"}},
                                 {"/tmp/s.conf", "/home/u/.config/vistrel/vistrel.conf"}}),
    [](const testing::TestParamInfo<LocationCase>& info) {
        return info.param.name;
    });

struct DataCase {
    std::string name;
    std::string dataDir;
    TEnv env;
    std::string folder;
};

class DataFolderTest : public testing::TestWithParam<DataCase> {};

TEST_P(DataFolderTest, ResolvesTheValue) {
    TSettings settings;
    settings.dataDir = GetParam().dataDir;
    EXPECT_EQ(DataFolder(settings, "/opt/vistrel", From(GetParam().env)), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DataFolderTest,
    testing::Values(DataCase{"default_is_beside_the_executable", "", {}, "/opt/vistrel/"},
                    DataCase{"absolute", "/var/lib/vistrel", {}, "/var/lib/vistrel/"},
                    DataCase{"absolute_with_slash", "/var/lib/vistrel/", {}, "/var/lib/vistrel/"},
                    DataCase{"home_relative", "~/photos", {{"HOME", "/home/u"}}, "/home/u/photos/"},
                    DataCase{"home_itself", "~", {{"HOME", "/home/u/"}}, "/home/u/"},
                    DataCase{
                        "cache_default", "cache", {{"HOME", "/home/u"}}, "/home/u/.cache/vistrel/"},
                    DataCase{"cache_from_xdg",
                             "cache",
                             {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/fast/cache"}},
                             "/fast/cache/vistrel/"}),
    [](const testing::TestParamInfo<DataCase>& info) {
        return info.param.name;
    });

TEST(DataFolderErrorTest, CacheWithoutAHomeIsAnError) {
    TSettings settings;
    settings.dataDir = "cache";
    EXPECT_THROW(DataFolder(settings, "/opt/vistrel/", From({})), TSettingsError);
}

TEST(DescribeSettingsTest, StatesEverySettingInOneLine) {
    EXPECT_EQ(DescribeSettings(TSettings{}, "/opt/vistrel/"),
              "Vistrel " VISTREL_VERSION
              ": port 56789, listen 0.0.0.0, data-dir /opt/vistrel/, allow-folder "
              "(any), allow-origin (any), allow-host (any)");
    EXPECT_EQ(DescribeSettings(Everything(), "/home/u/.cache/vistrel/"),
              "Vistrel " VISTREL_VERSION
              ": port 56790, listen 127.0.0.1, data-dir /home/u/.cache/vistrel/, "
              "allow-folder \"/srv/camera\" \"/srv/other camera\", allow-origin "
              "\"https://camera.example.org\", allow-host (addresses, localhost) "
              "\"camera.example.org\" \"scanner\"");
    TSettings listenOnly;
    listenOnly.listen = "::1";
    EXPECT_TRUE(
        DescribeSettings(listenOnly, "/d/").ends_with(", allow-host (addresses, localhost)"));
}

// Any limit turns the Host check on; every interface's address, however spelt, is no limit.
TEST(AnyLimitTest, ListenCountsByWhatItDoes) {
    const auto with = [](auto change) {
        TSettings settings;
        change(settings);
        return AnyLimit(settings);
    };
    EXPECT_FALSE(with([](TSettings&) {}));
    EXPECT_FALSE(with([](TSettings& s) {
        s.port = 8080;
    }));
    EXPECT_FALSE(with([](TSettings& s) {
        s.dataDir = "/srv/data";
    }));
    for (const char* everywhere : {"0.0.0.0", "::", "0:0:0:0:0:0:0:0"}) {
        EXPECT_FALSE(with([everywhere](TSettings& s) {
            s.listen = everywhere;
        })) << everywhere;
    }
    for (const char* one : {"127.0.0.1", "::1", "192.168.1.20", "::ffff:0.0.0.0"}) {
        EXPECT_TRUE(with([one](TSettings& s) {
            s.listen = one;
        })) << one;
    }
    EXPECT_TRUE(with([](TSettings& s) {
        s.allowFolders = {"/srv"};
    }));
    EXPECT_TRUE(with([](TSettings& s) {
        s.allowOrigins = {"https://a.example"};
    }));
    EXPECT_TRUE(with([](TSettings& s) {
        s.allowHosts = {"a.example"};
    }));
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
            if (line.starts_with("#" + std::string(key.name) + " = ")) {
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
