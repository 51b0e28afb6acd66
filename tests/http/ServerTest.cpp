#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AnswerText.h"
#include "ProcessProbe.h"
#include "ServerFixture.h"
#include "platform/http/Limits.h"
#include "platform/http/Server.h"
#include "platform/http/Socket.h"
#include "tests/support/HttpClient.h"

namespace vistrel::http {
namespace {

using support::exchange;
using support::RawClient;
using namespace test;  // the fixture and its answers

struct WireCase {
    std::string name;
    std::string request;
    std::string answer;  // with "Date: *"
    bool reachesHandler;
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.name;
}

class WireTest : public ServerTest, public testing::WithParamInterface<WireCase> {};

TEST_P(WireTest, AnswersByteForByte) {
    const WireCase& c = GetParam();
    EXPECT_EQ(withoutDate(exchange(port(), c.request)), c.answer);
    EXPECT_EQ(seenCount(), c.reachesHandler ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WireTest,
    testing::Values(
        WireCase{"File", "GET /file HTTP/1.1\r\nHost: x\r\n\r\n", kPhotoAnswer, true},
        WireCase{"FileFromAnotherThread", "GET /async HTTP/1.0\r\n\r\n", kPhotoAnswer, true},
        WireCase{"HeadOfFile", "HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n",
                 fileHead("one.jpg", kPhoto.size()), true},
        WireCase{"VanishedFile", "GET /gone HTTP/1.1\r\nHost: x\r\n\r\n", fileHead("gone.jpg", 0),
                 true},
        WireCase{"NotFound", "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n", kNotFound, true},
        WireCase{"Error", "GET /error HTTP/1.1\r\nHost: x\r\n\r\n", kErrorHead + "Fehler \xFC ?",
                 true},
        WireCase{"ErrorWithMarkupIsEscaped", "GET /markup HTTP/1.1\r\nHost: x\r\n\r\n",
                 head("500 Internal Server Error",
                      "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Length: " +
                          std::to_string(kEscapedMarkup.size()) + "\r\n") +
                     kEscapedMarkup,
                 true},
        WireCase{"HeadOfError", "HEAD /error HTTP/1.1\r\nHost: x\r\n\r\n", kErrorHead, true},
        WireCase{"HandlerThrows", "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n",
                 head("500 Internal Server Error",
                      "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 4\r\n") +
                     "boom",
                 true},
        WireCase{"DroppedCompletion", "GET /drop HTTP/1.1\r\nHost: x\r\n\r\n", "", true},
        WireCase{"PostWithBody",
                 "POST /missing HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", kNotFound,
                 true},
        WireCase{"PostChunked",
                 "POST /missing HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3\r\nabc\r\n0\r\n\r\n",
                 kNotFound, true},
        WireCase{"ExpectContinue",
                 "POST /missing HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                 "Content-Length: 3\r\n\r\nabc",
                 "HTTP/1.1 100 Continue\r\n\r\n" + kNotFound, true},
        WireCase{"OverrideToGet",
                 "OPTIONS /file HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: GET\r\n\r\n",
                 kPhotoAnswer, true},
        WireCase{"Options", "OPTIONS /file HTTP/1.1\r\nHost: x\r\n\r\n", kOtherMethod, false},
        WireCase{"PutWithBody", "PUT /file HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab",
                 kOtherMethod, false},
        WireCase{"OverrideToDelete",
                 "GET /file HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: DELETE\r\n\r\n",
                 kOtherMethod, false},
        WireCase{"NoHost", "GET /file HTTP/1.1\r\n\r\n", refusal("400 Bad Request"), false},
        WireCase{"NoLength", "POST /file HTTP/1.1\r\nHost: x\r\n\r\n",
                 refusal("411 Length Required"), false},
        WireCase{"Gzip", "POST /file HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nxx",
                 refusal("400 Bad Request"), false},
        WireCase{
            "OtherExpectation",
            "POST /file HTTP/1.1\r\nHost: x\r\nExpect: later\r\nContent-Length: 5\r\n\r\nhello",
            refusal("417 Expectation Failed"), false},
        WireCase{"NoBlank", "GET\r\nHost: x\r\n\r\n", "", false},
        WireCase{"LongLine", "GET /" + std::string(16400, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "",
                 false},
        WireCase{"TooManyHeaders", "GET /file HTTP/1.0\r\n" + manyHeaders(1026) + "\r\n", "",
                 false},
        WireCase{"BearerAuthorization",
                 "GET /file HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\n\r\n", "", false}),
    [](const testing::TestParamInfo<WireCase>& info) {
        return info.param.name;
    });

std::string repeated(std::string_view piece, std::size_t atLeast) {
    std::string out;
    while (out.size() < atLeast) {
        out.append(piece);
    }
    return out;
}

struct UnreadCase {
    std::string name;
    std::string request;  // for /big, followed by octets the server never reads as a request
};

void PrintTo(const UnreadCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadOctetsTest : public ServerTest, public testing::WithParamInterface<UnreadCase> {};

// Closing a socket with octets still unread resets the connection, and the reset throws away
// whatever of the answer the client has not received yet.
TEST_P(UnreadOctetsTest, TheAnswerStillArrivesWhole) {
    const std::string body = patterned(kBigSize);
    writeFile(dir_ / "big.bin", body);
    RawClient client(port(), 4096);  // reads slowly: the answer is still on its way at the end
    client.send(GetParam().request);
    const std::string answer = withoutDate(client.readAll());
    const std::string expectedHead =
        head("200 OK",
             "Content-Disposition: attachment; filename=\"big.bin\";\r\n"
             "Content-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n");
    ASSERT_EQ(answer.substr(0, expectedHead.size()), expectedHead);
    const std::string received = answer.substr(expectedHead.size());
    ASSERT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
}

// More than one read takes from the socket, less than the socket buffers hold, so that the client
// can send it all before it reads.
constexpr std::size_t kUnread = 3 * 16384;

INSTANTIATE_TEST_SUITE_P(
    Pipelined, UnreadOctetsTest,
    testing::Values(UnreadCase{"Junk", "GET /big HTTP/1.0\r\n\r\n" + std::string(kUnread, 'j')},
                    UnreadCase{"Requests",
                               "GET /big HTTP/1.1\r\nHost: x\r\n\r\n" +
                                   repeated("GET /file HTTP/1.1\r\nHost: x\r\n\r\n", kUnread)},
                    UnreadCase{"BodyBeyondItsLength",
                               "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n" +
                                   std::string(kUnread, 'b')}),
    [](const testing::TestParamInfo<UnreadCase>& info) {
        return info.param.name;
    });

TEST_F(ServerTest, HandlerGetsTheRequestAsSent) {
    exchange(
        port(),
        "options /file?dir=%41\xE4&x HTTP/1.1\r\nHost: h\r\nX-HTTP-Method-Override: get\r\n\r\n");
    std::lock_guard lock(mutex_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].method, "GET");
    EXPECT_EQ(seen_[0].uri, "/file");
    EXPECT_EQ(seen_[0].query, "dir=%41\xEF\xBF\xBD&x");
    ASSERT_NE(seen_[0].header("HOST"), nullptr);
    EXPECT_EQ(*seen_[0].header("HOST"), "h");
}

TEST_F(ServerTest, AfterSendFollowsACompleteAnswer) {
    EXPECT_EQ(withoutDate(exchange(port(), "GET /notify HTTP/1.0\r\n\r\n")), kPhotoAnswer);
    EXPECT_TRUE(sent_.get_future().get());
}

TEST_F(ServerTest, AfterSendReportsAClientThatLeft) {
    writeFile(dir_ / "big.bin", std::string(kBigSize, 'b'));
    RawClient client(port());
    client.send("GET /hold HTTP/1.0\r\n\r\n");
    const Completion completion = waitForHeld();
    client.abort();
    Answer answer = Answer::file((dir_ / "big.bin").string());
    answer.afterSend = [this](bool sent) {
        sent_.set_value(sent);
    };
    completion(std::move(answer));
    EXPECT_FALSE(sent_.get_future().get());
}

TEST_F(ServerTest, SecondAnswerIsAnError) {
    RawClient client(port());
    client.send("GET /hold HTTP/1.0\r\n\r\n");
    const Completion completion = waitForHeld();
    completion(Answer::statusOnly(404));
    EXPECT_THROW(completion(Answer::statusOnly(404)), std::logic_error);
    EXPECT_EQ(withoutDate(client.readAll()), kNotFound);
}

TEST_F(ServerTest, ReaderThatStopsHoldsUpNoOne) {
    writeFile(dir_ / "big.bin", std::string(kBigSize, 'b'));
    RawClient stalled(port(), 4096);
    stalled.send("GET /big HTTP/1.0\r\n\r\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(withoutDate(exchange(port(), "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
    }
    const std::string big = stalled.readAll();
    EXPECT_EQ(big.size() - big.find("\r\n\r\n") - 4, kBigSize);
}

TEST_F(ServerTest, RequestThatDoesNotArriveInTimeIsClosed) {
    restart(withTimes(std::chrono::milliseconds(200), kSendStallTime));
    RawClient silent(port());
    RawClient trickling(port());
    trickling.send("GET /file HTTP/1.1\r\n");
    // Octets that keep coming do not keep the connection: the whole request has its time.
    EXPECT_TRUE(test::eventually([&] {
        trickling.send("X-Line: 1\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return trickling.ended();
    }));
    EXPECT_TRUE(test::eventually([&] {
        return silent.ended();
    }));
    EXPECT_EQ(withoutDate(exchange(port(), "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
}

TEST_F(ServerTest, HandlerMayTakeLongerThanTheRequestsTime) {
    restart(withTimes(std::chrono::milliseconds(50), kSendStallTime));
    RawClient client(port());
    client.send("GET /hold HTTP/1.0\r\n\r\n");
    const Completion completion = waitForHeld();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    completion(Answer::statusOnly(404));
    EXPECT_EQ(withoutDate(client.readAll()), kNotFound);
}

TEST_F(ServerTest, AnswersEveryClientOfABurst) {
    // More clients at once than the listen queue holds, all sending before the first is answered;
    // half are answered from other threads while the network thread takes the next connections.
    constexpr int kClients = 48;
    std::vector<RawClient> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back(port());
        clients.back().send(i % 2 == 0 ? "GET /file HTTP/1.0\r\n\r\n"
                                       : "GET /async HTTP/1.0\r\n\r\n");
    }
    for (RawClient& client : clients) {
        EXPECT_EQ(withoutDate(client.readAll()), kPhotoAnswer);
    }
    EXPECT_EQ(seenCount(), std::size_t{kClients});
}

TEST_F(ServerTest, StopClosesAWaitingRequestAndLeavesItsCompletionHarmless) {
    RawClient client(port());
    client.send("GET /hold HTTP/1.0\r\n\r\n");
    const Completion completion = waitForHeld();
    server_->stop();
    EXPECT_EQ(client.readAll(), "");
    bool called = false;
    Answer answer = Answer::statusOnly(404);
    answer.afterSend = [&called](bool) {
        called = true;
    };
    completion(std::move(answer));
    server_.reset();
    EXPECT_FALSE(called);
}

TEST_F(ServerTest, ClientThatNeverReadsIsClosedAndItsFileLetGo) {
    restart(withTimes(kRequestTime, std::chrono::milliseconds(200)));
    writeFile(dir_ / "big.bin", std::string(kBigSize, 'b'));
    const ServedFileWatch file(dir_ / "big.bin");
    RawClient stalled(port(), 4096);
    stalled.send("GET /hold HTTP/1.0\r\n\r\n");
    const Completion completion = waitForHeld();
    Answer answer = Answer::file((dir_ / "big.bin").string());
    answer.afterSend = [this](bool sent) {
        sent_.set_value(sent);
    };
    completion(std::move(answer));
    auto sent = sent_.get_future();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(sent.get());
    EXPECT_TRUE(test::eventually([&] {
        return file.letGo();
    }));
    // The connection has ended short of the announced length.
    const std::string received = stalled.readAll();
    EXPECT_LT(received.size() - received.find("\r\n\r\n") - 4, kBigSize);
}

// Exit then start, or an upgrade: the new server binds the port of one that served and closed
// connections, at once (a listener opened without the start's retry). The server's FIN goes
// first on every answer, so without more its side of each connection would wait out TIME_WAIT:
// Linux binds past it (SO_REUSEADDR); Windows refuses an exclusive listener while it lasts, and
// the server resets each connection out of it once the client has closed too (Socket.h). Wine
// lets an exclusive listener bind past TIME_WAIT and has no SIO_TCP_INFO: under Wine this test
// passes whatever the close order, and only Windows itself shows that order at work.
TEST_F(ServerTest, PortIsExclusiveButFreeAgainAfterStop) {
    const std::uint16_t used = port();
    EXPECT_THROW(Server(used, [](Request, Completion) {}), std::system_error);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(withoutDate(exchange(used, "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
    }
    server_.reset();
    EXPECT_NO_THROW(openListener(kAnyAddress, used));
    server_.emplace(used, [this](Request request, Completion completion) {
        handle(std::move(request), std::move(completion));
    });
    EXPECT_EQ(withoutDate(exchange(used, "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
}

}  // namespace
}  // namespace vistrel::http
