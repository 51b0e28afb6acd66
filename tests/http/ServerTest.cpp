#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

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
#include "platform/http/OpenFileLimit.h"
#include "platform/http/Server.h"
#include "tests/support/Files.h"
#include "tests/support/HttpClient.h"

namespace vistrel::http {
namespace {

namespace fs = std::filesystem;
using support::exchange;
using support::RawClient;
using support::writeFile;
using test::withoutDate;

const std::string kPhoto = std::string("\xFF\xD8\xFF\xE0 photo \0 bytes \xFF\xD9", 20);
constexpr std::size_t kBigSize = 8 << 20;  // far more than the socket buffers hold

// A server whose handler answers by path, records what reached it, and can hold completions.
class ServerTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vistrel-http-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        writeFile(dir_ / "one.jpg", kPhoto);
        server_.emplace(0, [this](Request request, Completion completion) {
            handle(std::move(request), std::move(completion));
        });
    }

    // Replaces the server with one built with these options.
    void restart(ServerOptions options) {
        server_.reset();
        server_.emplace(
            0,
            [this](Request request, Completion completion) {
                handle(std::move(request), std::move(completion));
            },
            std::move(options));
    }

    void TearDown() override {
        server_.reset();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        fs::remove_all(dir_);
    }

    std::uint16_t port() const { return server_->port(); }

    void handle(Request request, Completion completion) {
        const std::string uri = request.uri;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(request));
        }
        if (uri == "/file") {
            completion(Answer::file((dir_ / "one.jpg").string()));
        } else if (uri == "/gone") {
            completion(Answer::file((dir_ / "gone.jpg").string()));
        } else if (uri == "/big") {
            completion(Answer::file((dir_ / "big.bin").string()));
        } else if (uri == "/error") {
            completion(Answer::error("Fehler \xC3\xBC \xE4\xB8\xAD"));
        } else if (uri == "/throw") {
            throw std::runtime_error("boom");
        } else if (uri == "/async") {
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, completion] {
                completion(Answer::file((dir_ / "one.jpg").string()));
            });
        } else if (uri == "/notify") {
            Answer answer = Answer::file((dir_ / "one.jpg").string());
            answer.afterSend = [this](bool sent) {
                sent_.set_value(sent);
            };
            completion(std::move(answer));
        } else if (uri == "/hold") {
            std::lock_guard lock(mutex_);
            held_.push_back(completion);
            heldChanged_.notify_all();
        } else if (uri == "/drop") {
            // the completion goes out of scope unused
        } else {
            completion(Answer::statusOnly(404));
        }
    }

    Completion waitForHeld() {
        std::unique_lock lock(mutex_);
        heldChanged_.wait(lock, [this] {
            return !held_.empty();
        });
        return held_.front();
    }

    std::size_t seenCount() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

    fs::path dir_;
    std::optional<Server> server_;
    std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::vector<Request> seen_;         // guarded by mutex_
    std::vector<Completion> held_;      // guarded by mutex_
    std::vector<std::thread> workers_;  // guarded by mutex_ while the server runs
    std::promise<bool> sent_;
};

std::string head(const std::string& statusLine, const std::string& middle, bool origin = true) {
    return "HTTP/1.1 " + statusLine + "\r\nConnection: close\r\n" + middle + "Date: *\r\n" +
           (origin ? "Access-Control-Allow-Origin: *\r\n" : "") + "Server: Vistrel\r\n\r\n";
}

std::string fileHead(const std::string& name, std::size_t length) {
    return head("200 OK", "Content-Disposition: attachment; filename=\"" + name +
                              "\";\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              std::to_string(length) + "\r\n");
}

const std::string kPhotoAnswer = fileHead("one.jpg", kPhoto.size()) + kPhoto;
const std::string kNotFound = head("404 Not Found", "Content-Length: 0\r\n");
const std::string kOtherMethod = head("200 OK", "Content-Length: 0\r\n", false);
const std::string kErrorHead =
    head("500 Internal Server Error",
         "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 10\r\n");

std::string refusal(const std::string& statusLine) {
    return head(statusLine, "Content-Length: 0\r\n", false);
}

std::string manyHeaders(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "X-Line: " + std::to_string(i) + "\r\n";
    }
    return lines;
}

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

// Octets that depend on their position, so that a lost, repeated or shifted piece shows.
std::string patterned(std::size_t size) {
    std::string octets(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        octets[i] = static_cast<char>(i * 7 % 251);
    }
    return octets;
}

struct SendFileCase {
    std::string name;
    std::size_t movedFirst;  // octets sendfile moves before the file system turns it down
    int error;               // how it turns it down
};

void PrintTo(const SendFileCase& c, std::ostream* out) {
    *out << c.name;
}

class SendFileRefusedTest : public ServerTest, public testing::WithParamInterface<SendFileCase> {};

TEST_P(SendFileRefusedTest, TheWholeFileStillArrives) {
    const SendFileCase c = GetParam();
    const std::string body = patterned(kBigSize + 12345);
    writeFile(dir_ / "big.bin", body);
    const auto calls = std::make_shared<std::atomic<int>>(0);
    ServerOptions options;
    options.sendFile = [c, calls, moved = std::size_t{0}](int socket, int file,
                                                          std::size_t count) mutable -> ssize_t {
        ++*calls;
        if (moved < c.movedFirst) {
            const ssize_t sent =
                ::sendfile(socket, file, nullptr, std::min(count, c.movedFirst - moved));
            moved += sent > 0 ? static_cast<std::size_t>(sent) : 0;
            return sent;
        }
        errno = c.error;
        return -1;
    };
    restart(std::move(options));

    const std::string answer = withoutDate(exchange(port(), "GET /big HTTP/1.0\r\n\r\n"));
    const std::string expectedHead =
        head("200 OK",
             "Content-Disposition: attachment; filename=\"big.bin\";\r\n"
             "Content-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n");
    EXPECT_GT(calls->load(), 0);
    ASSERT_EQ(answer.substr(0, expectedHead.size()), expectedHead);
    const std::string received = answer.substr(expectedHead.size());
    ASSERT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SendFileRefusedTest,
                         testing::Values(SendFileCase{"InvalidAtOnce", 0, EINVAL},
                                         SendFileCase{"InvalidMidway", 3 << 20, EINVAL},
                                         SendFileCase{"UnimplementedMidway", 100000, ENOSYS}),
                         [](const testing::TestParamInfo<SendFileCase>& info) {
                             return info.param.name;
                         });

// A fault that escapes a connection's work reaches the network thread's last catch: the service
// goes on, and the fault leaves one line on standard error instead of vanishing.
TEST_F(ServerTest, FaultOnTheNetworkThreadIsLoggedAndServingGoesOn) {
    writeFile(dir_ / "big.bin", std::string(kBigSize, 'b'));  // past the chunk sent with the head
    auto thrown = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    ServerOptions options;
    options.sendFile = [thrown, once](int, int, std::size_t) -> ssize_t {
        if (!once->exchange(true)) {
            thrown->set_value();
        }
        throw std::runtime_error("sendfile fault for the test");
    };
    restart(std::move(options));
    testing::internal::CaptureStderr();
    RawClient client(port());
    client.send("GET /big HTTP/1.0\r\n\r\n");
    const bool threw =
        thrown->get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const std::string after = withoutDate(exchange(port(), "GET /file HTTP/1.0\r\n\r\n"));
    server_.reset();  // the network thread has passed its catch once it has ended
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(threw);
    EXPECT_EQ(after, kPhotoAnswer);
    EXPECT_EQ(logged,
              "Vistrel: the HTTP server went on after an error: sendfile fault for the test\n");
}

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

ServerOptions withTimes(std::chrono::milliseconds request, std::chrono::milliseconds stall) {
    ServerOptions options;
    options.requestTime = request;
    options.sendStallTime = stall;
    return options;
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

TEST_F(ServerTest, ClientThatNeverReadsIsClosedAndItsFileLetGo) {
    restart(withTimes(kRequestTime, std::chrono::milliseconds(200)));
    writeFile(dir_ / "big.bin", std::string(kBigSize, 'b'));
    const std::size_t descriptorsBefore = test::openDescriptors();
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
    // The server's socket and the file are closed; the client's socket is all that is left.
    EXPECT_TRUE(test::eventually([&] {
        return test::openDescriptors() == descriptorsBefore + 1;
    }));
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

TEST_F(ServerTest, PortIsExclusiveButFreeAgainAfterStop) {
    const std::uint16_t used = port();
    EXPECT_THROW(Server(used, [](Request, Completion) {}), std::system_error);
    // The server closed first, so its side of this connection lingers in TIME_WAIT.
    EXPECT_EQ(withoutDate(exchange(used, "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
    server_.reset();
    server_.emplace(used, [this](Request request, Completion completion) {
        handle(std::move(request), std::move(completion));
    });
    EXPECT_EQ(withoutDate(exchange(used, "GET /file HTTP/1.0\r\n\r\n")), kPhotoAnswer);
}

TEST_F(ServerTest, SocketsAreCloseOnExec) {
    RawClient client(port());
    client.send("GET /hold HTTP/1.0\r\n\r\n");
    waitForHeld();
    int sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || target.rfind("socket:", 0) != 0) {
            continue;
        }
        const int fd = std::stoi(entry.path().filename().string());
        ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(sockets, 3);  // listener, accepted connection, client
}

// Holds every free descriptor slot of the process while alive.
class DescriptorsExhausted {
  public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            fillers_.push_back(fd);
        }
    }
    ~DescriptorsExhausted() { release(); }
    void freeOne() {
        ::close(fillers_.back());
        fillers_.pop_back();
    }
    void release() {
        for (const int fd : fillers_) {
            ::close(fd);
        }
        fillers_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST_F(ServerTest, ServesAgainAfterRunningOutOfDescriptors) {
    DescriptorsExhausted exhausted;
    exhausted.freeOne();
    RawClient client(port());  // takes the free slot; the server cannot accept it now
    client.send("GET /file HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let accepting fail a few times
    exhausted.release();
    EXPECT_EQ(withoutDate(client.readAll()), kPhotoAnswer);
}

TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(raiseOpenFileLimit(), saved.rlim_max);
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// Signal dispositions belong to the whole process and are set by main alone; a server only
// expects SIGPIPE ignored.
TEST(ServerSignalsTest, StartingAndStoppingAServerLeavesSignalDispositionsAlone) {
    struct sigaction saved = {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &saved), 0);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &byDefault, nullptr), 0);
    {
        const Server server(0, [](Request, Completion) {});
    }
    struct sigaction left = {};
    ASSERT_EQ(::sigaction(SIGPIPE, &saved, &left), 0);
    EXPECT_EQ(left.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace vistrel::http
