// Silent connections against the descriptor limit. The server runs in-process, so its descriptors
// and the test's come from one limit, as the server's and the rest of the program's do.
#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "AnswerText.h"
#include "ProcessProbe.h"
#include "platform/http/Limits.h"
#include "platform/http/OpenFileLimit.h"
#include "platform/http/Server.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/HttpClient.h"

namespace vistrel::http {
namespace {

using support::RawClient;
using test::eventually;
using test::openSockets;

// Lowers the soft limit of descriptors while alive.
class LoweredDescriptorLimit {
  public:
    explicit LoweredDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;

  private:
    rlimit saved_{};
};

TEST(ConnectionCapTest, SilentConnectionsLeaveRoomForNewClientsAndTheProgram) {
    constexpr rlim_t kLimit = 256;
    const LoweredDescriptorLimit lowered(kLimit);
    Server server(0, [](Request, Completion completion) {
        completion(Answer::statusOnly(404));
    });
    const std::size_t cap = connectionCapFor(kLimit);
    const std::size_t base = test::openDescriptors();
    // So many that, each held by the server too, they would take every descriptor left.
    const std::size_t silentCount = (kLimit - base) / 2 + 4;
    ASSERT_LT(base + silentCount + cap + 4, kLimit) << "too many descriptors open to begin with";

    const std::size_t socketsBefore = openSockets();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 1; i <= silentCount; ++i) {
        silent.push_back(std::make_unique<RawClient>(server.port()));
        // One at a time, so that the server takes them in the order they came.
        ASSERT_TRUE(eventually([&] {
            return openSockets() == socketsBefore + i + std::min(i, cap);
        })) << "silent client "
            << i;
    }

    RawClient client(server.port());
    client.send("GET /image?index=0 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(test::withoutDate(client.readAll()),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\nDate: *\r\n"
              "Access-Control-Allow-Origin: *\r\nServer: Vistrel\r\n\r\n");
    // Each one past the cap, the new client too, closed the one silent longest.
    const std::size_t closed = silentCount - cap + 1;
    for (std::size_t i = 0; i < silentCount; ++i) {
        EXPECT_EQ(silent[i]->ended(), i < closed) << "silent client " << i + 1;
    }
    const posix::UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(file) << std::strerror(errno);
}

TEST(ConnectionCapTest, CapDoesNotGrowWithARaisedDescriptorLimit) {
    EXPECT_EQ(connectionCapFor(256), (256 - kReservedDescriptors) / 2);
    EXPECT_EQ(connectionCapFor(1024), (1024 - kReservedDescriptors) / 2);
    EXPECT_EQ(connectionCapFor(10), 1u);
    // Debian's usual hard limit, to which the program raises its soft one.
    EXPECT_EQ(connectionCapFor(524288), kMaxConnections);
    EXPECT_EQ(connectionCapFor(2 * kMaxConnections + kReservedDescriptors), kMaxConnections);
}

}  // namespace
}  // namespace vistrel::http
