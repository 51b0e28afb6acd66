#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "Version.h"
#include "app/settings/CommandLine.h"
#include "app/settings/Values.h"

namespace vistrel::settings {
namespace {

using Args = std::vector<std::string>;
using TAction = TCommandLine::TAction;
using test::AbsoluteFolder;

// What a successful command line gave, in a form that compares whole.
struct TOutcome {
    TAction action = TAction::Run;
    TSettings settings;  // the defaults with the command line applied
    Args passOn;

    bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& outcome, std::ostream* out) {
    *out << "action " << static_cast<int>(outcome.action) << ", port " << outcome.settings.port
         << ", listen " << outcome.settings.listen << ", data-dir " << outcome.settings.dataDir
         << ", " << outcome.settings.allowFolders.size() << " folders, "
         << outcome.settings.allowOrigins.size() << " origins, " << outcome.passOn.size()
         << " passed on";
}

TOutcome Parse(const Args& args) {
    const TCommandLine line = ParseCommandLine(args);
    TOutcome outcome{line.action, {}, line.passOn};
    Apply(line.layer, outcome.settings);
    return outcome;
}

TSettings With(void (*change)(TSettings&)) {
    TSettings settings;
    change(settings);
    return settings;
}

struct GoodCase {
    std::string name;
    Args args;
    TOutcome outcome;
};

class GoodCommandLineTest : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLineTest, GivesTheSettingsAndPassesTheRestOn) {
    EXPECT_EQ(Parse(GetParam().args), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommandLineTest,
    testing::Values(
        GoodCase{"none", {"vistrel"}, {TAction::Run, {}, {"vistrel"}}},
        GoodCase{"port_separate",
                 {"vistrel", "--port", "56790"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.port = 56790;
                  }),
                  {"vistrel"}}},
        GoodCase{"port_joined",
                 {"vistrel", "--port=1"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.port = 1;
                  }),
                  {"vistrel"}}},
        GoodCase{"port_highest",
                 {"vistrel", "--port=65535"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.port = 65535;
                  }),
                  {"vistrel"}}},
        GoodCase{"port_last_wins",
                 {"vistrel", "--port=2", "--port", "3"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.port = 3;
                  }),
                  {"vistrel"}}},
        GoodCase{"listen_ipv4",
                 {"vistrel", "--listen", "127.0.0.1"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.listen = "127.0.0.1";
                  }),
                  {"vistrel"}}},
        GoodCase{"listen_ipv6",
                 {"vistrel", "--listen=::1"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.listen = "::1";
                  }),
                  {"vistrel"}}},
        GoodCase{"data_dir_absolute",
                 {"vistrel", "--data-dir", AbsoluteFolder("var/lib/v")},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.dataDir = AbsoluteFolder("var/lib/v");
                  }),
                  {"vistrel"}}},
        GoodCase{"data_dir_cache",
                 {"vistrel", "--data-dir=cache"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.dataDir = "cache";
                  }),
                  {"vistrel"}}},
        GoodCase{"data_dir_home",
                 {"vistrel", "--data-dir=~/v"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.dataDir = "~/v";
                  }),
                  {"vistrel"}}},
        GoodCase{"folders_repeat",
                 {"vistrel", "--allow-folder", AbsoluteFolder("srv/a"),
                  "--allow-folder=" + AbsoluteFolder("srv/b c")},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.allowFolders = {AbsoluteFolder("srv/a"), AbsoluteFolder("srv/b c")};
                  }),
                  {"vistrel"}}},
        GoodCase{"origins_repeat",
                 {"vistrel", "--allow-origin=https://a.example.org", "--allow-origin",
                  "http://[::1]:8080"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.allowOrigins = {"https://a.example.org", "http://[::1]:8080"};
                  }),
                  {"vistrel"}}},
        GoodCase{"hosts_repeat",
                 {"vistrel", "--allow-host=camera.example.org", "--allow-host", "Scanner.local."},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.allowHosts = {"camera.example.org", "Scanner.local."};
                  }),
                  {"vistrel"}}},
        GoodCase{"qt_options_pass_on",
                 {"vistrel", "-platform", "offscreen", "--port=2", "-style", "fusion", "photo"},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.port = 2;
                  }),
                  {"vistrel", "-platform", "offscreen", "-style", "fusion", "photo"}}},
        GoodCase{"value_that_looks_like_an_option",
                 {"vistrel", "--data-dir", AbsoluteFolder("--port")},
                 {TAction::Run,
                  With([](TSettings& s) {
                      s.dataDir = AbsoluteFolder("--port");
                  }),
                  {"vistrel"}}},
        GoodCase{"after_double_dash_passes_on",
                 {"vistrel", "--", "--port", "x"},
                 {TAction::Run, {}, {"vistrel", "--port", "x"}}},
        GoodCase{"help",
                 {"vistrel", "--port=2", "--help"},
                 {TAction::Help,
                  With([](TSettings& s) {
                      s.port = 2;
                  }),
                  {"vistrel"}}},
        GoodCase{"version", {"vistrel", "--version"}, {TAction::Version, {}, {"vistrel"}}},
        GoodCase{"help_before_version",
                 {"vistrel", "--version", "--help"},
                 {TAction::Help, {}, {"vistrel"}}}),
    [](const testing::TestParamInfo<GoodCase>& info) {
        return info.param.name;
    });

struct BadCase {
    std::string name;
    Args args;
    std::string message;  // names the option and, where there is one, the value
};

class BadCommandLineTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLineTest, NamesTheOptionAndEndsWithTheUsageStatus) {
    try {
        ParseCommandLine(GetParam().args);
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLineTest,
    testing::Values(
        BadCase{"unknown", {"vistrel", "--prot=1"}, "unknown option --prot"},
        BadCase{"unknown_qt_shaped", {"vistrel", "--platform", "xcb"}, "unknown option --platform"},
        BadCase{"missing_value", {"vistrel", "--port"}, "option --port needs a value"},
        BadCase{"help_with_value", {"vistrel", "--help=yes"}, "option --help takes no value"},
        BadCase{"port_zero",
                {"vistrel", "--port=0"},
                "bad value \"0\" for --port: a port is a number from 1 to 65535"},
        BadCase{"port_too_big",
                {"vistrel", "--port", "65536"},
                "bad value \"65536\" for --port: a port is a number from 1 to 65535"},
        BadCase{"port_not_a_number",
                {"vistrel", "--port=80a"},
                "bad value \"80a\" for --port: a port is a number from 1 to 65535"},
        BadCase{"port_signed",
                {"vistrel", "--port=+80"},
                "bad value \"+80\" for --port: a port is a number from 1 to 65535"},
        BadCase{"port_empty",
                {"vistrel", "--port="},
                "bad value \"\" for --port: a port is a number from 1 to 65535"},
        BadCase{"port_long",
                {"vistrel", "--port=000000080"},
                "bad value \"000000080\" for --port: a port is a number from 1 to 65535"},
        BadCase{"listen_name",
                {"vistrel", "--listen=localhost"},
                "bad value \"localhost\" for --listen: an IPv4 or IPv6 address such as "
                "127.0.0.1 or ::1 is needed"},
        BadCase{"listen_bracketed",
                {"vistrel", "--listen=[::1]"},
                "bad value \"[::1]\" for --listen: an IPv4 or IPv6 address such as 127.0.0.1 or "
                "::1 is needed"},
        BadCase{"data_dir_relative",
                {"vistrel", "--data-dir=photos"},
                "bad value \"photos\" for --data-dir: an absolute folder, ~/... or \"cache\" is "
                "needed"},
        BadCase{"data_dir_empty",
                {"vistrel", "--data-dir", ""},
                "bad value \"\" for --data-dir: an absolute folder, ~/... or \"cache\" is needed"},
        BadCase{"folder_relative",
                {"vistrel", "--allow-folder=camera"},
                "bad value \"camera\" for --allow-folder: an absolute folder or ~/... is needed"},
        BadCase{"folder_other_users_home",
                {"vistrel", "--allow-folder=~bob/camera"},
                "bad value \"~bob/camera\" for --allow-folder: an absolute folder or ~/... is "
                "needed"},
        BadCase{"origin_with_path",
                {"vistrel", "--allow-origin=https://a.example.org/"},
                "bad value \"https://a.example.org/\" for --allow-origin: an origin such as "
                "https://camera.example.org (no path) is needed"},
        BadCase{"origin_without_scheme",
                {"vistrel", "--allow-origin", "a.example.org"},
                "bad value \"a.example.org\" for --allow-origin: an origin such as "
                "https://camera.example.org (no path) is needed"},
        BadCase{"origin_empty_host",
                {"vistrel", "--allow-origin=https://"},
                "bad value \"https://\" for --allow-origin: an origin such as "
                "https://camera.example.org (no path) is needed"},
        BadCase{"host_with_port",
                {"vistrel", "--allow-host=camera.example.org:56789"},
                "bad value \"camera.example.org:56789\" for --allow-host: a host name such as "
                "camera.example.org is needed, without port (any port is allowed)"},
        BadCase{"host_as_origin",
                {"vistrel", "--allow-host", "https://camera.example.org"},
                "bad value \"https://camera.example.org\" for --allow-host: a host name such as "
                "camera.example.org is needed, without port (any port is allowed)"},
        BadCase{"host_ipv6",
                {"vistrel", "--allow-host=[::1]"},
                "bad value \"[::1]\" for --allow-host: a host name such as camera.example.org is "
                "needed, without port (any port is allowed)"},
        BadCase{
            "error_wins_over_help", {"vistrel", "--help", "--bogus"}, "unknown option --bogus"}),
    [](const testing::TestParamInfo<BadCase>& info) {
        return info.param.name;
    });

TEST(UsageTest, NamesEveryOptionWithItsDefault) {
    const std::string usage = UsageText();
    for (const TKey& key : Keys()) {
        SCOPED_TRACE(key.name);
        const std::string head = "  --" + std::string(key.name) + " " + std::string(key.argument);
        const std::size_t at = usage.find(head + "\n");
        ASSERT_NE(at, std::string::npos) << usage;
        EXPECT_NE(usage.find("default: " + std::string(key.defaultText) + "\n", at),
                  std::string::npos);
    }
    for (const char* option : {"  --help\n", "  --version\n"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(std::string(kVersionText), "Vistrel " VISTREL_VERSION "\n");
}

}  // namespace
}  // namespace vistrel::settings
