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
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnswerText.h"
#include "ProcessProbe.h"
#include "ServerFixture.h"
#include "platform/http/OpenFileLimit.h"
#include "platform/http/Server.h"
#include "tests/support/HttpClient.h"

// The server's Linux facts: sendfile and the file systems that refuse it, close-on-exec
// descriptors, the descriptor limit, the signal dispositions.
namespace vistrel::http {
namespace {

using support::exchange;
using support::RawClient;
using namespace test;  // the fixture and its answers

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

test::ServedFileWatch::ServedFileWatch(fs::path file)
    : file_(fs::weakly_canonical(file)), descriptorsBefore_(openDescriptors()) {}

// The server's socket and the file are closed; the client's socket is all that is left.
bool test::ServedFileWatch::letGo() const {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        if (fs::read_symlink(entry.path(), gone) == file_) {
            return false;
        }
    }
    return openDescriptors() == descriptorsBefore_ + 1;
}

}  // namespace vistrel::http
