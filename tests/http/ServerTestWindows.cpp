#include <windows.h>

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnswerText.h"
#include "ProcessProbe.h"
#include "ServerFixture.h"
#include "platform/http/Limits.h"
#include "platform/http/OpenFileLimit.h"
#include "platform/http/Server.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "tests/support/HttpClient.h"

// The server's Windows facts.
namespace vistrel::http {
namespace {

using support::RawClient;
using namespace test;  // the fixture and its answers

// Files go out through the server's own buffer on Windows; a sendFile meant for Linux's sendfile
// must not be taken silently as if it were used.
TEST(WindowsServerTest, SendFileOptionIsRefused) {
    ServerOptions options;
    options.sendFile = [](int, int, std::size_t) -> std::ptrdiff_t {
        return -1;
    };
    EXPECT_THROW(Server(std::move(options), [](Request, Completion) {}), std::invalid_argument);
}

// Whether some handle has the file open: an open without sharing fails while one has.
bool openSomewhere(const fs::path& path) {
    const win32::UniqueHandle alone(
        ::CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return !alone && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Windows has no descriptor limit to lower the cap: kMaxConnections alone keeps silent
// connections from piling up. Past it each new connection closes the one silent longest, and a
// client that comes after them all is still served.
TEST(WindowsConnectionCapTest, SilentConnectionsStopAtTheMaximum) {
    ASSERT_EQ(connectionCap(), kMaxConnections);
    Server server(0, [](Request, Completion completion) {
        completion(Answer::statusOnly(404));
    });
    constexpr std::size_t kSilent = kMaxConnections + 8;
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<RawClient>(server.port()));
    }
    RawClient client(server.port());
    client.send("GET /image?index=0 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(test::withoutDate(client.readAll()), kNotFound);
    // Accepted in the order they came, so the first ones were silent longest.
    const std::size_t closed = kSilent + 1 - kMaxConnections;
    EXPECT_TRUE(test::eventually([&] {
        return silent[closed - 1]->ended();
    }));
    for (std::size_t i = 0; i < kSilent; ++i) {
        EXPECT_EQ(silent[i]->ended(), i < closed) << "silent client " << i + 1;
    }
}

}  // namespace

test::ServedFileWatch::ServedFileWatch(fs::path file) : file_(std::move(file)) {}

bool test::ServedFileWatch::letGo() const {
    return !openSomewhere(file_);
}

}  // namespace vistrel::http
