// The policies that decide, before the handler, which requests a limited server serves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/http/HostPolicy.h"
#include "platform/http/OriginPolicy.h"

namespace vistrel::http {
namespace {

Request withHeaders(std::vector<Header> headers) {
    Request request;
    request.method = "GET";
    request.uri = "/stop";
    request.headers = std::move(headers);
    return request;
}

struct HostCase {
    std::string host;
    bool allowed;  // with "camera.example.org" and "Scanner.Local." allowed
};

TEST(HostPolicyTest, OnlyAddressesLocalhostAndAllowedNamesPass) {
    const std::vector<HostCase> cases = {
        // A page on a name its owner rebinds to 127.0.0.1.
        {"evil.example:56789", false},
        {"evil.example", false},
        {"evil.example.:56789", false},
        {"camera.example.org.evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {std::string("127.0.0.1\0.evil.example", 23), false},
        {"[::1].evil.example", false},
        {"127.0.0.1", true},
        {"127.0.0.1:56789", true},
        {"192.168.1.20:80", true},
        {"127.1:56789", false},  // no dotted quad: a name, to the resolver
        {"[::1]:56789", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::1", false},
        {"[::1]x", false},
        {"[evil.example]:1", false},
        {"::1", false},  // an IPv6 address needs its brackets
        {"localhost:56789", true},
        {"LOCALHOST", true},
        {"localhost.", true},
        {"camera.localhost:56789", true},
        {"a.b.Localhost", true},
        {"xlocalhost", false},
        {".localhost", false},
        {"camera.example.org:8443", true},
        {"CAMERA.EXAMPLE.ORG", true},
        {"camera.example.org.", true},
        {"scanner.local", true},
        {"camera.example.org:http", false},
        {"camera.example.org:123456", false},
        {"camera.example.org:", true},  // an empty port is the scheme's default
        {"user@camera.example.org", false},
        {"camera.example.org/x", false},
        {"", false},
    };
    const HostPolicy policy(std::vector<std::string>{"camera.example.org", "Scanner.Local."});
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(policy.allows(withHeaders({{"Host", c.host, false}})), c.allowed);
    }
}

TEST(HostPolicyTest, AListWithoutNamesStillAllowsAddressesAndLocalhost) {
    const HostPolicy policy(std::vector<std::string>{});
    EXPECT_TRUE(policy.allowsHost("127.0.0.1:56789"));
    EXPECT_TRUE(policy.allowsHost("localhost"));
    EXPECT_FALSE(policy.allowsHost("evil.example:56789"));
}

TEST(HostPolicyTest, NoHostOrACutOneNeverPasses) {
    const HostPolicy policy(std::vector<std::string>{"camera.example.org"});
    EXPECT_FALSE(policy.allows(withHeaders({})));
    // What was kept of a longer name ends like an allowed one; the name sent does not.
    EXPECT_FALSE(policy.allows(withHeaders({{"Host", "a.localhost", true}})));
    EXPECT_FALSE(policy.allows(withHeaders({{"Host", "camera.example.org", true}})));
}

TEST(HostPolicyTest, WithoutAListEveryHostPasses) {
    const HostPolicy policy;
    for (const std::vector<Header>& headers :
         {std::vector<Header>{{"Host", "evil.example:56789", false}}, std::vector<Header>{}}) {
        EXPECT_TRUE(policy.allows(withHeaders(headers)));
    }
}

TEST(HostNameTest, WhatAnAllowHostValueMayBe) {
    for (const char* good :
         {"camera.example.org", "camera.example.org.", "CAMERA", "a-b_c.d", "192.168.1.20"}) {
        EXPECT_TRUE(isHostName(good)) << good;
    }
    for (const std::string& bad :
         {std::string(), std::string("camera.example.org:8080"), std::string("[::1]"),
          std::string("::1"), std::string(".example.org"), std::string("a..b"), std::string("a b"),
          std::string("http://camera.example.org"), std::string("*.example"),
          std::string(254, 'a')}) {
        EXPECT_FALSE(isHostName(bad)) << bad;
    }
}

struct OriginCase {
    std::string name;
    std::vector<Header> headers;
    bool refuse;
    std::string allowOrigin;
};

void PrintTo(const OriginCase& c, std::ostream* out) {
    *out << c.name;
}

class OriginPolicyTest : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginPolicyTest, DecidesFromOriginFetchMetadataAndReferer) {
    const OriginCase& c = GetParam();
    const OriginPolicy policy(
        {"https://camera.example.org:443", "http://LOCALHOST:80", "http://127.0.0.1:8080"});
    const OriginPolicy::Verdict verdict = policy.judge(withHeaders(c.headers));
    EXPECT_EQ(verdict.refuse, c.refuse);
    EXPECT_EQ(verdict.allowOrigin, c.allowOrigin);
    EXPECT_TRUE(verdict.varyOrigin);
}

const std::string kPage = "https://camera.example.org";

INSTANTIATE_TEST_SUITE_P(
    Requests, OriginPolicyTest,
    testing::Values(
        // The default port is the same origin as none, on either side.
        OriginCase{"AllowedWithoutItsDefaultPort", {{"Origin", kPage, false}}, false, kPage},
        OriginCase{"AllowedWithItsDefaultPort",
                   {{"Origin", kPage + ":443", false}},
                   false,
                   kPage + ":443"},
        OriginCase{
            "HttpDefaultPort", {{"Origin", "http://localhost", false}}, false, "http://localhost"},
        OriginCase{"OtherSchemesDefaultIsAnotherOrigin",
                   {{"Origin", "http://camera.example.org:443", false}},
                   true,
                   ""},
        OriginCase{"OtherPort", {{"Origin", "http://127.0.0.1:8081", false}}, true, ""},
        OriginCase{"CutOriginMatchesNothing", {{"Origin", kPage, true}}, true, ""},
        // No Origin: what a browser says of the request decides.
        // Nothing shows where it comes from (a page that reached a name or a LAN address over
        // plain HTTP, where browsers send no fetch metadata): only an allowed Referer is served.
        OriginCase{"NoFetchMetadata", {}, true, ""},
        OriginCase{"NoFetchMetadataFromAForeignPage",
                   {{"Referer", "http://evil.example/page", false}},
                   true,
                   ""},
        OriginCase{"NoFetchMetadataFromTheAllowedPage",
                   {{"Referer", kPage + "/exam?id=7", false}},
                   false,
                   ""},
        OriginCase{"NoFetchMetadataCutWithinItsOrigin", {{"Referer", kPage, true}}, true, ""},
        OriginCase{"OtherFetchMetadataWithoutItsSite",
                   {{"Sec-Fetch-Mode", "no-cors", false}, {"Sec-Fetch-Dest", "image", false}},
                   true,
                   ""},
        OriginCase{"TypedIntoTheAddressBar", {{"Sec-Fetch-Site", "none", false}}, false, ""},
        OriginCase{"SameOrigin", {{"Sec-Fetch-Site", "same-origin", false}}, false, ""},
        // An <img> on a foreign page: no Origin, no Referer or a foreign one.
        OriginCase{"CrossSiteImage", {{"Sec-Fetch-Site", "cross-site", false}}, true, ""},
        OriginCase{"SameSiteImage", {{"Sec-Fetch-Site", "same-site", false}}, true, ""},
        OriginCase{"UnknownFetchSite", {{"Sec-Fetch-Site", "elsewhere", false}}, true, ""},
        OriginCase{"CrossSiteFromAForeignPage",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Referer", "https://evil.example/page", false}},
                   true,
                   ""},
        OriginCase{"CrossSiteFromAPageWhoseNameStartsLikeTheAllowedOne",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Referer", "https://camera.example.org.evil.example/", false}},
                   true,
                   ""},
        OriginCase{"CrossSiteWithUserInformation",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Referer", "https://camera.example.org@evil.example/", false}},
                   true,
                   ""},
        OriginCase{"CrossSiteFromTheAllowedPage",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Referer", "https://CAMERA.example.org/exam?id=1", false}},
                   false,
                   ""},
        OriginCase{"CrossSiteFromTheAllowedOriginAlone",
                   {{"Sec-Fetch-Site", "cross-site", false}, {"Referer", kPage + "/", false}},
                   false,
                   ""},
        OriginCase{"CrossSiteFromTheAllowedPageCutAfterItsOrigin",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Referer", kPage + ":443/a-long-path", true}},
                   false,
                   ""},
        OriginCase{"CrossSiteCutWithinItsOrigin",
                   {{"Sec-Fetch-Site", "cross-site", false}, {"Referer", kPage, true}},
                   true,
                   ""},
        OriginCase{"CrossSiteWithAnAllowedOrigin",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Origin", kPage, false},
                    {"Referer", "https://evil.example/", false}},
                   false,
                   kPage},
        OriginCase{"CrossSiteWithAForeignOriginAndAnAllowedReferer",
                   {{"Sec-Fetch-Site", "cross-site", false},
                    {"Origin", "https://evil.example", false},
                    {"Referer", kPage + "/", false}},
                   true,
                   ""}),
    [](const testing::TestParamInfo<OriginCase>& info) {
        return info.param.name;
    });

TEST(OriginPolicyTest, WithoutAllowedOriginsEveryPageMay) {
    const OriginPolicy policy;
    const OriginPolicy::Verdict verdict = policy.judge(withHeaders(
        {{"Sec-Fetch-Site", "cross-site", false}, {"Referer", "https://evil.example/", false}}));
    EXPECT_FALSE(verdict.refuse);
    EXPECT_EQ(verdict.allowOrigin, "*");
    EXPECT_FALSE(verdict.varyOrigin);
}

TEST(OriginOfUrlTest, TakesSchemeAndAuthority) {
    EXPECT_EQ(originOfUrl("https://a.example:8443/p?q#f"), "https://a.example:8443");
    EXPECT_EQ(originOfUrl("http://[::1]:8080?x"), "http://[::1]:8080");
    EXPECT_EQ(originOfUrl("https://a.example"), "https://a.example");
    EXPECT_EQ(originOfUrl("https:///path"), "");
    EXPECT_EQ(originOfUrl("a.example/path"), "");
    EXPECT_EQ(normalOrigin("HTTPS://A.Example:443"), "https://a.example");
    EXPECT_EQ(normalOrigin("http://[::1]:80"), "http://[::1]");
    EXPECT_EQ(normalOrigin("http://[::1]"), "http://[::1]");
    EXPECT_EQ(normalOrigin("https://a.example:8443"), "https://a.example:8443");
    EXPECT_EQ(normalOrigin("null"), "null");
}

}  // namespace
}  // namespace vistrel::http
