#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SettingsTestSupport.h"
#include "Version.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/Sources.h"
#include "app/settings/Values.h"

namespace vistrel::settings {
namespace {

using namespace test;  // the shared helpers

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
    settings.allowFolders = {AbsoluteFolder("srv/camera"), AbsoluteFolder("srv/other camera")};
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
                             "allow-folder = " +
                                 AbsoluteFolder("srv/camera") +
                                 "\nallow-folder = " + AbsoluteFolder("srv/other camera") +
                                 "\n"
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

TEST_F(SettingsSourcesTest, UserFileWinsOverSystemFileAndCommandLineOverBothPerKey) {
    Write(files_.system, "port = 1\nlisten = 127.0.0.1\ndata-dir = " + AbsoluteFolder("sys") +
                             "\nallow-folder = " + AbsoluteFolder("a") + "\nallow-folder = " +
                             AbsoluteFolder("b") + "\nallow-origin = https://sys.example.org\n");
    Write(files_.user, "port = 2\nallow-folder = " + AbsoluteFolder("c") + "\n");
    TSettingsLayer commandLine;
    commandLine.port = 3;
    commandLine.allowOrigins = std::vector<std::string>{"https://cli.example.org"};

    TSettings expected;
    expected.port = 3;                                    // command line over both
    expected.listen = "127.0.0.1";                        // only the system's
    expected.dataDir = AbsoluteFolder("sys");             // only the system's
    expected.allowFolders = {AbsoluteFolder("c")};        // the user's list replaces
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
    std::filesystem::remove(files_.user);
    std::filesystem::create_directory(files_.user);  // opens, but cannot be read
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

TEST_F(SettingsSourcesTest, OverlongFileIsAnError) {
    Write(files_.system, std::string(kMaxSettingsFileSize + 1, '#'));
    EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
}

TEST(DescribeSettingsTest, StatesEverySettingInOneLine) {
    EXPECT_EQ(DescribeSettings(TSettings{}, "/opt/vistrel/"),
              "Vistrel " VISTREL_VERSION
              ": port 56789, listen 0.0.0.0, data-dir /opt/vistrel/, allow-folder "
              "(any), allow-origin (any), allow-host (any)");
    EXPECT_EQ(DescribeSettings(Everything(), "/home/u/.cache/vistrel/"),
              "Vistrel " VISTREL_VERSION
              ": port 56790, listen 127.0.0.1, data-dir /home/u/.cache/vistrel/, "
              "allow-folder \"" +
                  AbsoluteFolder("srv/camera") + "\" \"" + AbsoluteFolder("srv/other camera") +
                  "\", allow-origin "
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

}  // namespace
}  // namespace vistrel::settings
