#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "AnswerText.h"
#include "platform/http/Server.h"
#include "platform/http/Socket.h"
#include "tests/support/HttpClient.h"

namespace vistrel::http {
namespace {

using support::exchange;
using test::withoutDate;

void answerNotFound(Request, Completion completion) {
    completion(Answer::statusOnly(404));
}

ServerOptions at(std::string address, std::vector<std::string> allowedOrigins = {}) {
    ServerOptions options;
    options.address = std::move(address);
    options.allowedOrigins = std::move(allowedOrigins);
    return options;
}

bool hasIpv6Loopback() {
    try {
        const Server probe(at("::1"), answerNotFound);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

struct ListenCase {
    std::string name;
    std::string listen;
    std::string target;
    bool reached;
};

class ListenAddressTest : public testing::TestWithParam<ListenCase> {};

// Every address of 127.0.0.0/8 is this machine's, so a listener on 127.0.0.1 that 127.0.0.2
// cannot reach shows one bound to its address alone, without leaving the loopback interface.
TEST_P(ListenAddressTest, OnlyTheAddressListenedOnIsReached) {
    const ListenCase& c = GetParam();
    const bool ipv6 =
        c.listen.find(':') != std::string::npos || c.target.find(':') != std::string::npos;
    if (ipv6 && !hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    Server server(at(c.listen), answerNotFound);
    EXPECT_EQ(support::connects({c.target, server.port()}), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ListenAddressTest,
    testing::Values(ListenCase{"LoopbackReached", "127.0.0.1", "127.0.0.1", true},
                    ListenCase{"LoopbackOnlyRefusesAnotherAddress", "127.0.0.1", "127.0.0.2",
                               false},
                    // Either loopback address is both: no other local user may take localhost's
                    // other address on the port.
                    ListenCase{"LoopbackTakesIpv6LoopbackToo", "127.0.0.1", "::1", true},
                    ListenCase{"AnyAddressReachesEvery", "0.0.0.0", "127.0.0.2", true},
                    ListenCase{"AnyAddressReachesIpv6", "0.0.0.0", "::1", true},
                    ListenCase{"Ipv6LoopbackReached", "::1", "::1", true},
                    ListenCase{"Ipv6LoopbackTakesIpv4LoopbackToo", "::1", "127.0.0.1", true},
                    ListenCase{"Ipv6LoopbackOnlyRefusesAnotherAddress", "::1", "127.0.0.2", false},
                    // Any other address stays as set.
                    ListenCase{"OtherAddressAlone", "127.0.0.2", "127.0.0.2", true},
                    ListenCase{"OtherAddressRefusesLoopback", "127.0.0.2", "127.0.0.1", false},
                    ListenCase{"OtherAddressRefusesIpv6Loopback", "127.0.0.2", "::1", false},
                    // Every interface's IPv6 address serves IPv4 clients too, as "listen = ::"
                    // promises: beside it the IPv4 one listens.
                    ListenCase{"AnyIpv6AddressReachesIpv4", "::", "127.0.0.1", true}),
    [](const testing::TestParamInfo<ListenCase>& info) {
        return info.param.name;
    });

TEST(ListenAddressErrorTest, NameOrForeignAddressIsAnError) {
    for (const char* address : {"localhost", "", "192.0.2.1"}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(Server(at(address), answerNotFound), std::system_error);
    }
}

// Another local user listening on the other loopback address first would get the page's requests
// to localhost: the server does not start beside it.
TEST(ListenAddressErrorTest, ListenerOnTheOtherLoopbackAddressIsAnError) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    for (const auto& [squatted, listen] :
         {std::pair<std::string, std::string>{"::1", "127.0.0.1"}, {"127.0.0.1", "::1"}}) {
        SCOPED_TRACE(listen);
        const UniqueSocket squatter = openListener(squatted, 0);
        try {
            const Server server(boundPort(squatter), answerNotFound, at(listen));
            ADD_FAILURE() << "listens beside another listener on " << squatted;
        } catch (const std::system_error& failure) {
            EXPECT_TRUE(meansPortTaken(failure.code())) << failure.what();
        }
    }
}

std::string notFound(const std::string& originHeaders) {
    return "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\nDate: *\r\n" +
           originHeaders + "Server: Vistrel\r\n\r\n";
}

const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\nDate: *\r\n"
    "Vary: Origin\r\nServer: Vistrel\r\n\r\n";

struct OriginCase {
    std::string name;
    std::vector<std::string> allowed;
    std::optional<std::string> origin;  // the request's Origin header
    std::string answer;                 // with "Date: *"
    bool reachesHandler;
    std::string more = {};  // further header lines
};

class OriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginTest, AnswersTheOriginHeadersOrRefuses) {
    const OriginCase& c = GetParam();
    std::atomic<int> reached{0};
    Server server(at("127.0.0.1", c.allowed), [&reached](Request request, Completion completion) {
        ++reached;
        answerNotFound(std::move(request), std::move(completion));
    });
    const std::string request = "GET /start?dir=/x HTTP/1.1\r\nHost: x\r\n" +
                                (c.origin ? "Origin: " + *c.origin + "\r\n" : "") + c.more + "\r\n";
    EXPECT_EQ(withoutDate(exchange(server.port(), request)), c.answer);
    server.stop();
    EXPECT_EQ(reached.load(), c.reachesHandler ? 1 : 0);
}

const std::vector<std::string> kCamera{"https://camera.example.org", "http://[::1]:8080"};

INSTANTIATE_TEST_SUITE_P(
    Origins, OriginTest,
    testing::Values(
        OriginCase{"AnyWithoutList",
                   {},
                   "https://elsewhere.example.org",
                   notFound("Access-Control-Allow-Origin: *\r\n"),
                   true},
        OriginCase{"AnyWithoutListNorOrigin",
                   {},
                   std::nullopt,
                   notFound("Access-Control-Allow-Origin: *\r\n"),
                   true},
        OriginCase{"AllowedEchoed", kCamera, "https://camera.example.org",
                   notFound("Access-Control-Allow-Origin: https://camera.example.org\r\n"
                            "Vary: Origin\r\n"),
                   true},
        OriginCase{"SecondAllowedEchoedAsSent", kCamera, "HTTP://[::1]:8080",
                   notFound("Access-Control-Allow-Origin: HTTP://[::1]:8080\r\nVary: Origin\r\n"),
                   true},
        // Nothing shows where it comes from (a page on a LAN name over plain HTTP, where browsers
        // send no fetch metadata): the allowed page cannot be told from another, so refused.
        OriginCase{"NoOriginNorFetchMetadataRefused", kCamera, std::nullopt, kForbidden, false},
        OriginCase{"NoOriginFromTheAllowedPageServedWithoutTheHeader", kCamera, std::nullopt,
                   notFound("Vary: Origin\r\n"), true,
                   "Referer: https://camera.example.org/exam\r\n"},
        OriginCase{"ForeignRefused", kCamera, "https://elsewhere.example.org", kForbidden, false},
        OriginCase{"OtherPortRefused", kCamera, "https://camera.example.org:8443", kForbidden,
                   false},
        OriginCase{"OpaqueOriginRefused", kCamera, "null", kForbidden, false},
        OriginCase{"DefaultPortIsNoPort",
                   {"https://camera.example.org:443"},
                   "https://camera.example.org",
                   notFound("Access-Control-Allow-Origin: https://camera.example.org\r\n"
                            "Vary: Origin\r\n"),
                   true},
        // An <img> on a foreign page: a browser marks it as cross-site, without Origin.
        OriginCase{"CrossSiteWithoutOriginRefused", kCamera, std::nullopt, kForbidden, false,
                   "Sec-Fetch-Site: cross-site\r\nReferer: https://elsewhere.example.org/\r\n"},
        OriginCase{"CrossSiteFromTheAllowedPageServed", kCamera, std::nullopt,
                   notFound("Vary: Origin\r\n"), true,
                   "Sec-Fetch-Site: cross-site\r\nReferer: https://camera.example.org/exam\r\n"},
        OriginCase{"CrossSiteEverywhereWithoutList",
                   {},
                   std::nullopt,
                   notFound("Access-Control-Allow-Origin: *\r\n"),
                   true,
                   "Sec-Fetch-Site: cross-site\r\n"}),
    [](const testing::TestParamInfo<OriginCase>& info) {
        return info.param.name;
    });

const std::string kHostForbidden =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\nDate: *\r\n"
    "Server: Vistrel\r\n\r\n";

struct HostCase {
    std::string name;
    std::optional<std::vector<std::string>> allowedHosts;
    std::string request;
    bool reachesHandler;
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class HostTest : public testing::TestWithParam<HostCase> {};

// DNS rebinding: a page on a name that now points here asks without Origin, naming its own host.
TEST_P(HostTest, OnlyAllowedHostsReachTheHandler) {
    const HostCase& c = GetParam();
    std::atomic<int> reached{0};
    ServerOptions options = at("127.0.0.1", {"https://page.example"});
    options.allowedHosts = c.allowedHosts;
    Server server(std::move(options), [&reached](Request request, Completion completion) {
        ++reached;
        answerNotFound(std::move(request), std::move(completion));
    });
    // From the allowed page, so that the Host alone decides.
    std::string request = c.request;
    request.insert(request.size() - 2, "Origin: https://page.example\r\n");
    const std::string answer = withoutDate(exchange(server.port(), request));
    server.stop();
    EXPECT_EQ(reached.load(), c.reachesHandler ? 1 : 0);
    if (c.reachesHandler) {
        EXPECT_EQ(answer, notFound("Access-Control-Allow-Origin: https://page.example\r\n"
                                   "Vary: Origin\r\n"));
    } else {
        EXPECT_EQ(answer, kHostForbidden);
    }
}

const std::vector<std::string> kNoNames{};

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTest,
    testing::Values(
        HostCase{"ReboundNameRefused", kNoNames,
                 "GET /image?index=0 HTTP/1.1\r\nHost: evil.example:56789\r\n\r\n", false},
        HostCase{"ReboundNameRefusedWhateverTheMethod", kNoNames,
                 "OPTIONS /stop HTTP/1.1\r\nHost: evil.example:56789\r\n\r\n", false},
        HostCase{"OldProtocolWithoutHostRefused", kNoNames, "GET /stop HTTP/1.0\r\n\r\n", false},
        HostCase{"AddressServed", kNoNames,
                 "GET /image?index=0 HTTP/1.1\r\nHost: 127.0.0.1:56789\r\n\r\n", true},
        HostCase{"LocalhostServed", kNoNames,
                 "GET /image?index=0 HTTP/1.1\r\nHost: localhost:56789\r\n\r\n", true},
        HostCase{"AllowedNameServed", std::vector<std::string>{"camera.example.org"},
                 "GET /image?index=0 HTTP/1.1\r\nHost: Camera.Example.org:56789\r\n\r\n", true},
        HostCase{"EveryHostWithoutAList", std::nullopt,
                 "GET /image?index=0 HTTP/1.1\r\nHost: evil.example:56789\r\n\r\n", true}),
    [](const testing::TestParamInfo<HostCase>& info) {
        return info.param.name;
    });

}  // namespace
}  // namespace vistrel::http
