// The opt-in limits and settings with the real program, each started on a free port.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RawHttp.h"
#include "ShownTexts.h"
#include "TestPhotos.h"
#include "Version.h"
#include "VistrelProcess.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

namespace fs = std::filesystem;

using TSize = std::pair<int, int>;

const std::string kCamera = "https://camera.example.org";

// With a Host that names the address, as a browser or curl sends it.
std::optional<support::HttpAnswer> GetAt(const support::Endpoint& at, const std::string& target,
                                         const std::string& headers = "") {
    return Exchange("GET " + target + " HTTP/1.1\r\nHost: " + at.address + ":" +
                        std::to_string(at.port) + "\r\n" + headers + "\r\n",
                    at);
}

// The same with a Host of its own.
std::optional<support::HttpAnswer> GetAs(const support::Endpoint& at, const std::string& host,
                                         const std::string& target,
                                         const std::string& headers = "") {
    return Exchange("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n", at);
}

std::string OriginHeader(const std::string& origin) {
    return "Origin: " + origin + "\r\n";
}

// headers: what the allowed page sends, where allow-origin is set.
std::optional<TSize> AwaitImage(const support::Endpoint& at, int index,
                                const std::string& headers = "") {
    return e2e::AwaitImage(
        [&at, &headers](const std::string& target) {
            return GetAt(at, target, headers);
        },
        index);
}

// allowOrigin: the Access-Control-Allow-Origin header expected, if any.
void ExpectForbidden(const std::optional<support::HttpAnswer>& answer,
                     const std::optional<std::string>& allowOrigin) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(answer->header("Content-Length"), "0");
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), allowOrigin);
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    support::writeFile(path, text);
}

// The program with options on a free port of its own.
class TStarted {
  public:
    TStarted(const TProgramFolder& folder, std::vector<std::string> arguments,
             std::vector<std::string> environment = {})
        : at_{"127.0.0.1", FreePort()} {
        arguments.insert(arguments.begin(), {"--port", std::to_string(at_.port)});
        program_.emplace(folder, TLaunch{{}, std::move(arguments), std::move(environment)});
    }

    TVistrel& Program() { return *program_; }
    const support::Endpoint& At() const { return at_; }

  private:
    support::Endpoint at_;
    std::optional<TVistrel> program_;
};

TEST(OptionsTest, HelpVersionAndEveryErrorEndBeforeAnythingStarts) {
    struct Row {
        std::string name;
        std::vector<std::string> arguments;
        std::string systemSettings;  // none when empty
        std::string userSettings;    // none when empty
        int status;
        std::string output;  // the start of standard output
        std::string errors;  // all of standard error; "FILE" stands for the settings file
    };
    const std::vector<Row> rows = {
        {"help", {"--help"}, "", "", 0, "Usage: vistrel [OPTION]...", ""},
        {"version", {"--version"}, "", "", 0, "Vistrel " VISTREL_VERSION "\n", ""},
        {"unknown", {"--bogus"}, "", "", 2, "", "vistrel: unknown option --bogus\n"},
        {"missing value", {"--listen"}, "", "", 2, "", "vistrel: option --listen needs a value\n"},
        {"bad port",
         {"--port", "0"},
         "",
         "",
         2,
         "",
         "vistrel: bad value \"0\" for --port: a port is a number from 1 to 65535\n"},
        {"bad origin",
         {"--allow-origin=camera.example.org"},
         "",
         "",
         2,
         "",
         "vistrel: bad value \"camera.example.org\" for --allow-origin: an origin such as "
         "https://camera.example.org (no path) is needed\n"},
        {"bad system file",
         {},
         "# mine\nport = 56790\nlisten\n",
         "",
         2,
         "",
         "vistrel: FILE:3: \"key = value\" expected\n"},
        {"bad user file",
         {},
         "port = 56790\n",
         "prot = 1\n",
         2,
         "",
         "vistrel: FILE:1: unknown key \"prot\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TProgramFolder folder;
        WriteText(folder.TempDir() + "/keep.txt", "left alone");
        std::string file;
        if (!row.systemSettings.empty()) {
            WriteText(file = folder.SystemSettings(), row.systemSettings);
        }
        if (!row.userSettings.empty()) {
            WriteText(file = folder.UserSettings(), row.userSettings);
        }
        std::string errors = row.errors;
        if (const std::size_t at = errors.find("FILE"); at != std::string::npos) {
            errors.replace(at, 4, file);
        }
        TVistrel program(folder, TLaunch{{}, row.arguments, {}});
        EXPECT_TRUE(ExitedWith(program.WaitExit(), row.status)) << program.Stderr();
        EXPECT_TRUE(program.Stdout().starts_with(row.output)) << program.Stdout();
        EXPECT_EQ(program.Stderr(), errors);
        // Nothing started: the working folder was not touched.
        EXPECT_TRUE(fs::exists(folder.TempDir() + "/keep.txt"));
    }
}

TEST(SettingsFilesTest, UserFileWinsOverSystemFileAndCommandLineOverBoth) {
    TProgramFolder folder;
    const std::uint16_t systemPort = FreePort();
    WriteText(folder.SystemSettings(),
              "port = " + std::to_string(systemPort) + "\nlisten = 127.0.0.1\n");
    const std::uint16_t userPort = FreePort();
    WriteText(folder.UserSettings(), "# the user's\nport = " + std::to_string(userPort) + "\n");
    {
        TVistrel program(folder);
        ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
        EXPECT_NE(program.Stderr().find(
                      "Vistrel " VISTREL_VERSION ": port " + std::to_string(userPort) +
                      ", listen 127.0.0.1, data-dir " + folder.Path() +
                      "/, allow-folder (any), allow-origin (any), allow-host (addresses, "
                      "localhost)\n"),
                  std::string::npos)
            << program.Stderr();
        EXPECT_TRUE(GetAt({"127.0.0.1", userPort}, "/stop"));
        EXPECT_FALSE(support::connects({"127.0.0.1", systemPort}));
        EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
    }
    TStarted started(folder, {});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    EXPECT_TRUE(GetAt(started.At(), "/stop"));
    EXPECT_FALSE(support::connects({"127.0.0.1", userPort}));
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));
}

// Every address of 127.0.0.0/8 is this machine's own: a program that 127.0.0.2 cannot reach
// listens on 127.0.0.1 alone, and the check sends nothing beyond the loopback interface.
TEST(ListenTest, LoopbackOnlyRefusesTheMachinesOtherAddresses) {
    TProgramFolder folder;
    TStarted started(folder, {"--listen", "127.0.0.1"});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    const auto answer = GetAt(started.At(), "/stop");
    ASSERT_TRUE(answer);
    EXPECT_EQ(JpegSize(answer->body), TSize(1, 1));
    EXPECT_FALSE(support::connects({"127.0.0.2", started.At().port}));
    // localhost's IPv6 address is this program's too, where the machine has one: no other local
    // user can listen there on the port.
    if (support::connects({"::1", started.At().port})) {
        const auto ipv6 = GetAs({"::1", started.At().port},
                                "[::1]:" + std::to_string(started.At().port), "/stop");
        ASSERT_TRUE(ipv6);
        EXPECT_EQ(JpegSize(ipv6->body), TSize(1, 1));
    } else {
        std::printf("no IPv6 loopback here: only 127.0.0.1 checked\n");
    }
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));

    // Without the setting the same address reaches it.
    TStarted everywhere(folder, {});
    ASSERT_TRUE(everywhere.Program().WaitStarted()) << everywhere.Program().Stderr();
    EXPECT_TRUE(GetAt({"127.0.0.2", everywhere.At().port}, "/stop"));
    EXPECT_TRUE(ExitedWith(everywhere.Program().Stop(SIGTERM), 0));
}

TEST(AllowFolderTest, FolderOutsideIsRefusedAndTheEarlierWatchGoesOn) {
    TProgramFolder folder;
    const std::string allowed = folder.Path() + "/allowed";
    const std::string camera = allowed + "/camera";
    const std::string outside = folder.Path() + "/outside";
    fs::create_directories(camera);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, allowed + "/link-out");
    TStarted started(folder, {"--allow-folder", allowed});
    TVistrel& program = started.Program();
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();

    const auto start = GetAt(started.At(), "/start?dir=" + camera);
    ASSERT_TRUE(start);
    EXPECT_EQ(JpegSize(start->body), TSize(3, 1));
    support::writeFile(camera + "/first.jpg", JpegPhoto(500, 400));
    ASSERT_EQ(AwaitImage(started.At(), 0), TSize(500, 400));

    for (const std::string& refused :
         {outside, allowed + "/../outside", allowed + "/link-out", allowed + "/link-out/deeper",
          allowed + "/missing/../link-out"}) {
        SCOPED_TRACE(refused);
        const int notices = program.CountLines(kNotice, kWatchRefused + refused);
        // The page may read the refusal, as every answer of a command.
        ExpectForbidden(GetAt(started.At(), "/start?dir=" + refused), "*");
        EXPECT_TRUE(program.WaitLines(kNotice, kWatchRefused + refused, notices + 1));
        EXPECT_NE(program.Stderr().find("Vistrel: refused to watch " + refused +
                                        ": not an allowed folder\n"),
                  std::string::npos);
    }
    // The watch, the list and the timer are as they were: the next photo is the second entry.
    support::writeFile(camera + "/second.jpg", JpegPhoto(420, 360));
    EXPECT_EQ(AwaitImage(started.At(), 1), TSize(420, 360));
    EXPECT_EQ(AwaitImage(started.At(), 0), TSize(500, 400));
    EXPECT_EQ(program.CountLines(kNotice, kWatchStarted + camera + "/"), 1);
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

TEST(AllowOriginTest, OnlyTheAllowedOriginReadsAndAForeignOneChangesNothing) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TStarted started(folder, {"--allow-origin", kCamera, "--allow-origin=http://localhost:8080"});
    TVistrel& program = started.Program();
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();

    const auto allowed = GetAt(started.At(), "/start?dir=" + watched, OriginHeader(kCamera));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(JpegSize(allowed->body), TSize(3, 1));
    EXPECT_EQ(allowed->header("Access-Control-Allow-Origin"), kCamera);
    EXPECT_EQ(allowed->header("Vary"), "Origin");

    // A foreign page can neither stop the watch nor start another one.
    for (const std::string& target : {std::string("/stop"), "/start?dir=" + folder.Path()}) {
        SCOPED_TRACE(target);
        ExpectForbidden(GetAt(started.At(), target, OriginHeader("https://elsewhere.example.org")),
                        std::nullopt);
    }
    support::writeFile(watched + "/photo.jpg", JpegPhoto(640, 480));
    EXPECT_EQ(AwaitImage(started.At(), 0, OriginHeader(kCamera)), TSize(640, 480));

    // A request that shows no origin at all (a page on a LAN name over plain HTTP, where browsers
    // send no fetch metadata; curl without -H Origin) could come from any page: refused.
    for (const std::string& target : {std::string("/stop"), std::string("/image?index=0")}) {
        SCOPED_TRACE(target);
        ExpectForbidden(GetAt(started.At(), target), std::nullopt);
        ExpectForbidden(GetAt(started.At(), target, "Referer: https://elsewhere.example.org/\r\n"),
                        std::nullopt);
    }
    // The allowed page's <img> with its Referer is served, without the header.
    const auto plain = GetAt(started.At(), "/image?index=0", "Referer: " + kCamera + "/exam\r\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(JpegSize(plain->body), TSize(640, 480));
    EXPECT_FALSE(plain->header("Access-Control-Allow-Origin"));
    EXPECT_EQ(program.CountLines(kNotice, kWatchStarted + watched + "/"), 1);
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

// DNS rebinding: a page on a name its owner points at 127.0.0.1 asks without Origin, naming its own
// host. Once any limit is set only addresses, localhost and allowed names are served.
TEST(AllowHostTest, ReboundNameIsRefusedAndChangesNothing) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TStarted started(folder, {"--allow-origin", "https://page.example", "--listen", "127.0.0.1",
                              "--allow-host", "camera-pc.example.org"});
    TVistrel& program = started.Program();
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    EXPECT_NE(program.Stderr().find(", allow-host (addresses, localhost) "
                                    "\"camera-pc.example.org\"\n"),
              std::string::npos)
        << program.Stderr();
    const std::string port = std::to_string(started.At().port);
    const std::string page = OriginHeader("https://page.example");

    ASSERT_TRUE(GetAt(started.At(), "/start?dir=" + watched, page));
    support::writeFile(watched + "/photo.jpg", JpegPhoto(640, 480));
    ASSERT_EQ(AwaitImage(started.At(), 0, page), TSize(640, 480));

    for (const std::string& target :
         {std::string("/image?index=0"), std::string("/stop"), "/start?dir=" + folder.Path()}) {
        SCOPED_TRACE(target);
        ExpectForbidden(GetAs(started.At(), "evil.example:" + port, target), std::nullopt);
    }
    // Still watching the same folder with the same photos: the next one is the second entry.
    support::writeFile(watched + "/second.jpg", JpegPhoto(420, 360));
    EXPECT_EQ(AwaitImage(started.At(), 1, page), TSize(420, 360));
    for (const std::string& host :
         {"localhost:" + port, "camera.localhost:" + port, "CAMERA-PC.example.org:" + port}) {
        SCOPED_TRACE(host);
        const auto answer = GetAs(started.At(), host, "/image?index=0", page);
        ASSERT_TRUE(answer);
        EXPECT_EQ(JpegSize(answer->body), TSize(640, 480));
    }
    EXPECT_EQ(program.CountLines(kNotice, kWatchStarted + watched + "/"), 1);
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));

    // Without settings every Host is served, as before.
    TStarted open(folder, {});
    ASSERT_TRUE(open.Program().WaitStarted()) << open.Program().Stderr();
    const auto answer = GetAs(open.At(), "evil.example:" + std::to_string(open.At().port), "/stop");
    ASSERT_TRUE(answer);
    EXPECT_EQ(JpegSize(answer->body), TSize(1, 1));
    EXPECT_TRUE(ExitedWith(open.Program().Stop(SIGTERM), 0));
}

// An <img src=".../stop"> on a foreign page: no Origin, but the browser says it is cross-site.
TEST(AllowOriginTest, CrossSiteRequestWithoutAnAllowedRefererChangesNothing) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TStarted started(folder, {"--allow-origin", kCamera + ":443"});
    TVistrel& program = started.Program();
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    const std::string crossSite = "Sec-Fetch-Site: cross-site\r\n";

    // The allowed page's <img>: its Referer shows its origin (the default port written or not).
    const auto start = GetAt(started.At(), "/start?dir=" + watched,
                             crossSite + "Referer: " + kCamera + "/exam\r\n");
    ASSERT_TRUE(start);
    EXPECT_EQ(JpegSize(start->body), TSize(3, 1));
    support::writeFile(watched + "/photo.jpg", JpegPhoto(640, 480));
    ASSERT_EQ(AwaitImage(started.At(), 0, OriginHeader(kCamera)), TSize(640, 480));

    for (const std::string& headers :
         {crossSite, crossSite + "Referer: https://elsewhere.example.org/\r\n",
          std::string(
              "Sec-Fetch-Site: same-site\r\nReferer: https://other.camera.example.org/\r\n")}) {
        SCOPED_TRACE(headers);
        for (const std::string& target :
             {std::string("/stop"), "/start?dir=" + folder.Path(), std::string("/image?index=0")}) {
            ExpectForbidden(GetAt(started.At(), target, headers), std::nullopt);
        }
    }
    support::writeFile(watched + "/second.jpg", JpegPhoto(420, 360));
    EXPECT_EQ(AwaitImage(started.At(), 1, OriginHeader(kCamera)), TSize(420, 360));
    // The allowed page's fetch() carries its Origin, with the default port or without.
    const auto fetched = GetAt(started.At(), "/image?index=0",
                               crossSite + OriginHeader(kCamera) + "Referer: " + kCamera + "/\r\n");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(JpegSize(fetched->body), TSize(640, 480));
    EXPECT_EQ(fetched->header("Access-Control-Allow-Origin"), kCamera);
    // An address typed into the browser, and curl naming the allowed origin.
    for (const std::string& headers :
         {std::string("Sec-Fetch-Site: none\r\n"), OriginHeader(kCamera)}) {
        const auto typed = GetAt(started.At(), "/image?index=1", headers);
        ASSERT_TRUE(typed);
        EXPECT_EQ(JpegSize(typed->body), TSize(420, 360));
    }
    EXPECT_EQ(program.CountLines(kNotice, kWatchStarted + watched + "/"), 1);
    EXPECT_EQ(program.CountLines(kNotice, kWatchStopped), 0);
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

TEST(DataDirTest, WorkingFolderGoesIntoTheDataFolderAndNothingElseThereIsRemoved) {
    struct Row {
        std::string name;
        std::string value;   // "DIR" stands for the program's folder
        std::string folder;  // where temp/ is expected; "CACHE" for the cache folder
    };
    const std::vector<Row> rows = {
        {"missing folder is created", "DIR/data/deeper", "DIR/data/deeper"},
        {"existing folder", "DIR/data", "DIR/data"},
        {"cache", "cache", "CACHE/vistrel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TProgramFolder folder;
        const auto expand = [&folder](std::string text) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"DIR", folder.Path()},
                  {"CACHE", folder.CacheHome()}}) {
                if (text.starts_with(from)) {
                    text.replace(0, from.size(), to);
                }
            }
            return text;
        };
        const std::string data = expand(row.folder);
        if (row.name == "existing folder") {
            WriteText(data + "/keep.txt", "mine");
            WriteText(data + "/temp/20240101-120000000.jpg", "left over");
        }
        TStarted started(folder, {"--data-dir", expand(row.value)});
        TVistrel& program = started.Program();
        ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
        EXPECT_TRUE(fs::exists(data + "/temp/version.jpg"));
        EXPECT_TRUE(fs::exists(data + "/temp/success.jpg"));
        EXPECT_FALSE(fs::exists(data + "/temp/20240101-120000000.jpg"));
        EXPECT_FALSE(fs::exists(folder.TempDir()));
        if (row.name == "existing folder") {
            EXPECT_TRUE(fs::exists(data + "/keep.txt"));
        }
        const auto answer = GetAt(started.At(), "/stop");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Content-Disposition"), "attachment; filename=\"success.jpg\";");
        EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
    }
}

}  // namespace
}  // namespace vistrel::e2e
