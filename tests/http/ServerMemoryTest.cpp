// What a head that never ends costs the server, measured on the process itself: the server runs
// in-process, its clients are sockets of this process too.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "ProcessProbe.h"
#include "platform/http/Limits.h"
#include "platform/http/Server.h"
#include "tests/support/HttpClient.h"

namespace vistrel::http {
namespace {

using support::RawClient;
using test::eventually;
using test::heldBytes;
using test::openSockets;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kClients = 40;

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
    Server server(0, [](Request, Completion completion) {
        completion(Answer::statusOnly(404));
    });
    const std::size_t socketsBefore = openSockets();
    const std::size_t before = heldBytes();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->send(head);  // everything but the blank line that would end the head
    }
    ASSERT_TRUE(eventually([&] {
        return test::unreadOctets(server.port()) == 0;
    }));
    const std::size_t during = heldBytes();
    // Within the limits: the server still waits for the rest of every head.
    ASSERT_EQ(openSockets(), socketsBefore + 2 * kClients);
    clients.clear();
    ASSERT_TRUE(eventually([&] {
        return openSockets() == socketsBefore;
    }));
    const std::size_t after = heldBytes();

    EXPECT_LT(during, before + 64 * kMiB) << "MiB before " << before / kMiB;
    // Where heldBytes() is the resident size, this also shows that malloc gave the memory back.
    EXPECT_LT(after, before + 16 * kMiB) << "MiB before " << before / kMiB;
}

INSTANTIATE_TEST_SUITE_P(Floods, HeadFloodTest,
                         testing::Values(FloodCase{"AsciiLines", fullLine("X-Pad: ", 'a')},
                                         FloodCase{"HighOctetLines", fullLine("X-Pad: ", '\xFF')},
                                         FloodCase{"RepeatedNeededHeader",
                                                   fullLine("Host: ", '\xFF')},
                                         FloodCase{"FoldedNeededHeader", fullLine(" ", '\xFF')}),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                             return info.param.name;
                         });

// Each client sends every header the server keeps, at full length, and stops before the blank line:
// what it costs is bounded per connection by the kept-header budget, not by the line limit.
TEST(KeptHeaderFloodTest, CostsAFewKilobytesPerConnection) {
    constexpr int kFlooders = 150;
    constexpr std::size_t kPerConnection = 24 * 1024;
    std::string head = "GET / HTTP/1.1\r\n";
    for (const char* name :
         {"Host", "Content-Length", "Transfer-Encoding", "Expect", "Authorization",
          "X-HTTP-Method-Override", "Origin", "Referer", "Sec-Fetch-Site"}) {
        head += fullLine(std::string(name) + ": ", 'v');
    }
    Server server(0, [](Request, Completion completion) {
        completion(Answer::statusOnly(404));
    });
    const std::size_t socketsBefore = openSockets();
    const std::size_t before = heldBytes();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kFlooders; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->send(head);
    }
    ASSERT_TRUE(eventually([&] {
        return test::unreadOctets(server.port()) == 0;
    }));
    const std::size_t during = heldBytes();
    ASSERT_EQ(openSockets(), socketsBefore + 2 * kFlooders);
    clients.clear();
    ASSERT_TRUE(eventually([&] {
        return openSockets() == socketsBefore;
    }));
    const std::size_t after = heldBytes();

    EXPECT_LT(during, before + kFlooders * kPerConnection)
        << "KiB per connection " << (during - std::min(during, before)) / kFlooders / 1024;
    EXPECT_LT(after, before + 16 * kMiB) << "MiB before " << before / kMiB;
}

}  // namespace
}  // namespace vistrel::http
