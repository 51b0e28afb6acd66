// What a head that never ends costs the server, measured on the process itself: the server runs
// in-process, its clients are sockets of this process too.
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "platform/http/Limits.h"
#include "platform/http/Server.h"

namespace vistrel::http {
namespace {

namespace fs = std::filesystem;
using test::RawClient;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kClients = 40;

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t openSockets() {
    std::size_t sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) {
            ++sockets;
        }
    }
    return sockets;
}

// Octets sent to the port that its side has not read yet, over every IPv4 connection.
std::size_t unreadOctets(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::size_t unread = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto portOf = [](const std::string& address) {
            return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
        };
        const std::size_t colon = queues.find(':');
        const std::size_t sending = std::stoul(queues.substr(0, colon), nullptr, 16);
        const std::size_t receiving = std::stoul(queues.substr(colon + 1), nullptr, 16);
        if (portOf(local) == port) {
            unread += receiving;
        } else if (portOf(remote) == port) {
            unread += sending;
        }
    }
    return unread;
}

// Polls until done() holds, for at most a generous while; false when it never did.
template <typename Done>
bool eventually(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One line of exactly kMaxLineLength octets before its CR LF: start, then fill.
std::string fullLine(std::string start, char fill) {
    start.resize(kMaxLineLength, fill);
    return start + "\r\n";
}

struct FloodCase {
    std::string name;
    std::string line;  // repeated after "Host: x" up to the most header lines allowed
};

void PrintTo(const FloodCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadFloodTest : public testing::TestWithParam<FloodCase> {};

TEST_P(HeadFloodTest, CostsLittleAndIsGivenBack) {
    std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
    head.reserve(head.size() + kMaxHeaderLines * GetParam().line.size());
    for (std::size_t i = 1; i < kMaxHeaderLines; ++i) {
        head += GetParam().line;
    }
    Server server(0, [](Request, Completion completion) { completion(Answer::statusOnly(404)); });
    const std::size_t socketsBefore = openSockets();
    const std::size_t before = residentBytes();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->send(head);  // everything but the blank line that would end the head
    }
    ASSERT_TRUE(eventually([&] { return unreadOctets(server.port()) == 0; }));
    const std::size_t during = residentBytes();
    // Within the limits: the server still waits for the rest of every head.
    ASSERT_EQ(openSockets(), socketsBefore + 2 * kClients);
    clients.clear();
    ASSERT_TRUE(eventually([&] { return openSockets() == socketsBefore; }));
    const std::size_t after = residentBytes();

    EXPECT_LT(during, before + 64 * kMiB) << "MiB before " << before / kMiB;
    EXPECT_LT(after, before + 16 * kMiB) << "MiB before " << before / kMiB;
}

INSTANTIATE_TEST_SUITE_P(
    Floods, HeadFloodTest,
    testing::Values(FloodCase{"AsciiLines", fullLine("X-Pad: ", 'a')},
                    FloodCase{"HighOctetLines", fullLine("X-Pad: ", '\xFF')},
                    FloodCase{"RepeatedNeededHeader", fullLine("Host: ", '\xFF')},
                    FloodCase{"FoldedNeededHeader", fullLine(" ", '\xFF')}),
    [](const testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::http
