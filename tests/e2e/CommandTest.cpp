#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProgramSuite.h"
#include "RawHttp.h"
#include "ShownTexts.h"
#include "VistrelProcess.h"
#include "WireAnswers.h"

namespace vistrel::e2e {
namespace {

class CommandTest : public TProgramSuite<CommandTest> {
  protected:
    // Notices follow their answers in request order, so once the stop notice of a later request
    // is there, every notice of the earlier requests would be there too.
    static void Barrier() {
        const int before = Notices(kWatchStopped);
        ASSERT_TRUE(Get("/stop"));
        ASSERT_TRUE(program_->WaitLines(kNotice, kWatchStopped, before + 1));
    }

    static void ExpectMarker(const std::optional<support::HttpAnswer>& answer, int width,
                             int height) {
        ASSERT_TRUE(answer);
        ExpectFileAnswer(*answer, width == 3 ? "version.jpg" : "success.jpg");
        EXPECT_EQ(JpegSize(answer->body), std::make_pair(width, height));
    }

    static void ExpectNotFound(const std::optional<support::HttpAnswer>& answer) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 404 Not Found");
        EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(answer->header("Content-Length"), "0");
        EXPECT_FALSE(answer->header("Content-Type"));
        EXPECT_EQ(answer->body, "");
    }
};

TEST_F(CommandTest, EveryCommandAnswersItsMarkerAndNotice) {
    struct Row {
        std::string target;
        int width;  // 0: 404
        std::string notice;
    };
    const std::vector<Row> rows = {
        {"/start?dir=" + watched_, 3, kWatchStarted + watched_ + "/"},
        {"/image?index=0", 1, ""},
        {"/image", 1, ""},
        {"/stop", 1, kWatchStopped},
        {"/stop", 1, kWatchStopped},  // nothing watched: same answer, same notice
        {"/elsewhere?dir=" + watched_, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const int before = row.notice.empty() ? 0 : Notices(row.notice);
        const auto answer = Get(row.target);
        if (row.width == 0) {
            ExpectNotFound(answer);
        } else {
            ExpectMarker(answer, row.width, 1);
        }
        if (!row.notice.empty()) {
            EXPECT_TRUE(program_->WaitLines(kNotice, row.notice, before + 1));
        }
    }
    const int sent = Notices(kPhotoSent);
    Barrier();
    EXPECT_EQ(Notices(kPhotoSent), sent);
}

TEST_F(CommandTest, HeadersComeInTheirOrder) {
    const std::vector<std::string> notFound = {"Connection", "Content-Length", "Date",
                                               "Access-Control-Allow-Origin", "Server"};
    const std::vector<std::string> notHandled = {"Connection", "Content-Length", "Date", "Server"};
    struct Row {
        std::optional<support::HttpAnswer> answer;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {Get("/image?index=0"), kFileAnswerHeaders},
        {Get("/nothing"), notFound},
        {Get("/image", "OPTIONS"), notHandled},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.answer);
        EXPECT_EQ(row.answer->headerNames(), row.names);
        EXPECT_EQ(row.answer->header("Connection"), "close");
        EXPECT_EQ(row.answer->header("Server"), "Vistrel");
        EXPECT_TRUE(row.answer->header("Date").value_or("").ends_with(" GMT"));
    }
}

TEST_F(CommandTest, HeadRunsTheCommandWithoutBody) {
    const auto get = Get("/stop");
    const int before = Notices(kWatchStopped);
    const auto head = Get("/stop", "HEAD");
    ASSERT_TRUE(get && head);
    EXPECT_EQ(head->statusLine, get->statusLine);
    EXPECT_EQ(head->headerNames(), get->headerNames());
    EXPECT_EQ(head->header("Content-Length"), std::to_string(get->body.size()));
    EXPECT_EQ(head->body, "");
    EXPECT_TRUE(program_->WaitLines(kNotice, kWatchStopped, before + 1));

    const int starts = Notices(kWatchStarted + watched_ + "/");
    ASSERT_TRUE(Get("/start?dir=" + watched_, "HEAD"));
    EXPECT_TRUE(program_->WaitLines(kNotice, kWatchStarted + watched_ + "/", starts + 1));
    Barrier();
}

TEST_F(CommandTest, OtherMethodsDoNotReachTheCommands) {
    const std::string start = "/start?dir=" + watched_;
    const std::vector<std::string> requests = {
        "OPTIONS " + start + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "PUT " + start + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
        "GET " + start + " HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: DELETE\r\n\r\n",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        const auto answer = Exchange(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer->header("Content-Length"), "0");
        EXPECT_FALSE(answer->header("Access-Control-Allow-Origin"));
        EXPECT_EQ(answer->body, "");
    }
    Barrier();
    EXPECT_EQ(Notices(kWatchStarted + watched_ + "/"), 0);

    // The override also works the other way round.
    const auto overridden = Exchange("OPTIONS " + start +
                                     " HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: GET\r\n\r\n");
    ExpectMarker(overridden, 3, 1);
    EXPECT_TRUE(program_->WaitLines(kNotice, kWatchStarted + watched_ + "/", 1));
    Barrier();
}

TEST_F(CommandTest, RefusedRequestsChangeNothing) {
    struct Row {
        std::string name;
        std::string request;
        std::string statusLine;  // empty: closed without an answer
    };
    const std::string start = "/start?dir=" + watched_;
    const std::string headers1026 = [] {
        std::string lines;
        for (int i = 0; i < 1026; ++i) {
            lines += "X-Filler-" + std::to_string(i) + ": 1\r\n";
        }
        return lines;
    }();
    const std::vector<Row> rows = {
        {"no Host", "GET " + start + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"gzip", "POST " + start + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"no length",
         "POST " + start + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\nabc",
         "HTTP/1.1 411 Length Required"},
        {"expect", "GET " + start + " HTTP/1.1\r\nHost: x\r\nExpect: wish\r\n\r\n",
         "HTTP/1.1 417 Expectation Failed"},
        {"no blank", "GET\r\nHost: x\r\n\r\n", ""},
        {"long line", "GET " + start + "&x=" + std::string(16400, 'a') + " HTTP/1.1\r\n\r\n", ""},
        {"many headers", "GET " + start + " HTTP/1.1\r\nHost: x\r\n" + headers1026 + "\r\n", ""},
        {"bearer", "GET " + start + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\n\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = Exchange(row.request);
        if (row.statusLine.empty()) {
            EXPECT_FALSE(answer);
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusLine, row.statusLine);
        EXPECT_FALSE(answer->header("Access-Control-Allow-Origin"));
    }
    Barrier();
    EXPECT_EQ(Notices(kWatchStarted + watched_ + "/"), 0);
}

TEST_F(CommandTest, OnlyExactPathsAreCommands) {
    for (const std::string path : {"/START", "/start/", "/start.html", "/Stop", "/image/",
                                   "http://localhost/start", "/start%3F"}) {
        SCOPED_TRACE(path);
        ExpectNotFound(Get(path + "?dir=" + watched_));
    }
    Barrier();
    EXPECT_EQ(Notices(kWatchStarted + watched_ + "/"), 0);
}

TEST_F(CommandTest, StartTakesTheFirstDirAsDecoded) {
    std::filesystem::create_directories(watched_ + "/a b");
    std::filesystem::create_directories(watched_ + "/照片");
    struct Row {
        std::string query;
        std::string watchDir;
    };
    const std::vector<Row> rows = {
        {"dir=" + watched_, watched_ + "/"},
        {"dir=" + watched_ + "/", watched_ + "/"},
        {"DIR=" + watched_, watched_ + "/"},
        {"dir=" + watched_ + "&dir=/nowhere", watched_ + "/"},
        {"x=1&&dir=" + watched_ + "%2Fa+b", watched_ + "/a b/"},
        {"dir=" + watched_ + "%2F%E7%85%A7%E7%89%87", watched_ + "/照片/"},
        {"dir=" + watched_ + "/%u7167%u7247", watched_ + "/照片/"},
        // The watcher trims the blank away, the notice keeps it.
        {"dir=%20" + watched_, " " + watched_ + "/"},
        // No folder named: the root with its whole tree.
        {"", "/"},
        {"dir=", "/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        const int before = Notices(kWatchStarted + row.watchDir);
        ExpectMarker(Get(row.query.empty() ? "/start" : "/start?" + row.query), 3, 1);
        EXPECT_TRUE(program_->WaitLines(kNotice, kWatchStarted + row.watchDir, before + 1));
    }
    Barrier();
}

TEST_F(CommandTest, StartOnAMissingFolderAnswers404AfterTheBox) {
    const std::string missing = watched_ + "/missing";
    const std::string box = "无法监控本地文件夹：" + missing + "/，请确认相机配置。";
    ExpectNotFound(Get("/start?dir=" + missing));
    // The box came before the answer.
    EXPECT_EQ(program_->CountLines(kError, box), 1);
    Barrier();
    EXPECT_EQ(Notices(kWatchStarted + missing + "/"), 0);
}

TEST_F(CommandTest, RestartThatFailsInTheSetterAnswers500) {
    const std::string missing = watched_ + "/gone";
    ExpectMarker(Get("/start?dir=" + watched_), 3, 1);
    const auto answer = Get("/start?dir=" + missing);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(answer->header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(answer->body.starts_with("Error trying to create file handle for &quot;" + missing))
        << answer->body;
    // The setter's failure shows no box; the same folder again fails in the start itself.
    EXPECT_EQ(program_->Stderr().find(missing), std::string::npos);
    ExpectNotFound(Get("/start?dir=" + missing));
    EXPECT_EQ(
        program_->CountLines(kError, "无法监控本地文件夹：" + missing + "/，请确认相机配置。"), 1);
    Barrier();
}

// A page that navigates the browser to such a start must not get a script run in this origin.
TEST_F(CommandTest, ErrorAnswerCarriesAFolderNameEscaped) {
    ExpectMarker(Get("/start?dir=" + watched_), 3, 1);
    const auto answer =
        Get("/start?dir=" + watched_ + "/%3Csvg%20onload%3D%27fetch(%22/image%22)%27%3E%26");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(answer->header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(answer->header("Content-Length"), std::to_string(answer->body.size()));
    EXPECT_NE(answer->body.find(watched_ + "/&lt;svg onload=&#39;fetch(&quot;/image&quot;)&#39;"
                                           "&gt;&amp;"),
              std::string::npos)
        << answer->body;
    for (const char c : {'<', '>', '\'', '"'}) {
        EXPECT_EQ(answer->body.find(c), std::string::npos) << c << " in " << answer->body;
    }
    Barrier();
}

TEST_F(CommandTest, ImageIndexWithoutConvertedFilesAnswersTheEmptyMarker) {
    ExpectMarker(Get("/start?dir=" + watched_), 3, 1);
    for (const std::string index :
         {"0", "", "-1", "abc", "$FFFFFFFF", "0x1", "%201", "$000000001", "-$FFFFFFFF", "-0",
          "-$80000000", "2147483648", "1%20", "+", "0x", "99999999999"}) {
        SCOPED_TRACE(index);
        ExpectMarker(Get("/image?index=" + index), 1, 1);
    }
    Barrier();
    EXPECT_EQ(Notices(kPhotoSent), 0);
}

TEST_F(CommandTest, NewFileInTheWatchedTreeIsAnnounced) {
    std::filesystem::create_directories(watched_ + "/sub");
    ExpectMarker(Get("/start?dir=" + watched_), 3, 1);
    ASSERT_TRUE(program_->WaitLines(kNotice, kWatchStarted + watched_ + "/", 1));
    const int before = Notices("发现新图片");
    std::ofstream(watched_ + "/sub/photo.jpg") << "not yet a photo";
    EXPECT_TRUE(program_->WaitLines(kNotice, "发现新图片", before + 1));
    Barrier();
}

TEST_F(CommandTest, SecondCopyCannotStartAndTouchesNothing) {
    TProgramFolder second;
    std::filesystem::create_directories(second.TempDir());
    std::ofstream(second.TempDir() + "/keep.txt") << "earlier run";
    TVistrel copy(second);
    const int status = copy.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_EQ(copy.CountLines(
                  kError,
                  "无法启动Vistrel，请确认是否已经在后台运行。如果仍然无法启动，请尝试重启电脑。"),
              1)
        << copy.Stderr();
    EXPECT_TRUE(std::filesystem::exists(second.TempDir() + "/keep.txt"));
    ExpectMarker(Get("/image?index=0"), 1, 1);
}

}  // namespace
}  // namespace vistrel::e2e
