#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/Limits.h"
#include "platform/http/RequestParser.h"

namespace vistrel::http {
namespace {

using Outcome = RequestParser::Outcome;

struct Parsed {
    Outcome outcome = Outcome::NeedMore;
    int continues = 0;  // "100 Continue" requests on the way
    std::size_t consumed = 0;
    RequestParser parser;
};

// Feeds raw in pieces of the given size, carrying on past SendContinue as a connection does.
void parse(const std::string& raw, std::size_t piece, Parsed& result) {
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::string_view chunk = std::string_view(raw).substr(pos, piece);
        while (!chunk.empty()) {
            const auto step = result.parser.feed(chunk);
            chunk.remove_prefix(step.consumed);
            result.consumed += step.consumed;
            result.outcome = step.outcome;
            if (step.outcome == Outcome::SendContinue) {
                ++result.continues;
                continue;
            }
            if (step.outcome != Outcome::NeedMore) {
                return;
            }
        }
        pos += piece;
    }
}

struct RequestCase {
    std::string name;
    std::string raw;
    std::string method;
    std::string uri;
    std::string query;
    std::string version;
    bool head;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class ParsedRequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(ParsedRequestTest, GivesTheHandlerItsValues) {
    const RequestCase& c = GetParam();
    for (const std::size_t piece : {c.raw.size(), std::size_t{1}, std::size_t{7}}) {
        Parsed result;
        parse(c.raw, piece, result);
        ASSERT_EQ(result.outcome, Outcome::Complete) << "pieces of " << piece;
        EXPECT_EQ(result.consumed, c.raw.size());
        const Request& request = result.parser.request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.uri, c.uri);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.version, c.version);
        EXPECT_EQ(request.head, c.head);
    }
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Requests, ParsedRequestTest,
    testing::Values(
        RequestCase{"Get", "GET /image?index=1 HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/image",
                    "index=1", "HTTP/1.1", false},
        RequestCase{"LowerCaseMethodOldProtocol", "get /start HTTP/1.0\r\n\r\n", "GET", "/start",
                    "", "HTTP/1.0", false},
        RequestCase{"Head", "HEAD /stop HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD", "/stop", "",
                    "HTTP/1.1", true},
        RequestCase{"OverrideToGet",
                    "OPTIONS / HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: get\r\n\r\n", "GET",
                    "/", "", "HTTP/1.1", false},
        RequestCase{"OverrideToHead",
                    "GET / HTTP/1.1\r\nHost: x\r\nx-http-method-override: HEAD\r\n\r\n", "HEAD",
                    "/", "", "HTTP/1.1", true},
        RequestCase{"OverrideToOther",
                    "GET / HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: PUT\r\n\r\n", "PUT", "/",
                    "", "HTTP/1.1", false},
        RequestCase{"HighOctetsInHeadersToo",
                    "GET / HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: g\xE9t\r\n\r\n",
                    "G" + kFffd + "T", "/", "", "HTTP/1.1", false},
        RequestCase{"EmptyOverrideIgnored",
                    "GET / HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override:  \r\n\r\n", "GET", "/",
                    "", "HTTP/1.1", false},
        RequestCase{"TargetBetweenFirstAndLastBlank", "GET /a b?c=d e HTTP/1.1\r\nHost: x\r\n\r\n",
                    "GET", "/a b", "c=d e", "HTTP/1.1", false},
        RequestCase{"AbsoluteFormKept", "GET http://h:1/start?dir=x HTTP/1.1\r\nHost: h\r\n\r\n",
                    "GET", "http://h:1/start", "dir=x", "HTTP/1.1", false},
        RequestCase{"QueryAfterFirstQuestionMark", "GET /?a?b%20 HTTP/1.1\r\nHost: x\r\n\r\n",
                    "GET", "/", "a?b%20", "HTTP/1.1", false},
        RequestCase{"HighOctetsBecomeReplacement",
                    "GET /start?dir=\xE7\x9B\xB8 HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/start",
                    "dir=" + kFffd + kFffd + kFffd, "HTTP/1.1", false},
        RequestCase{"BareLineFeeds", "GET /stop HTTP/1.1\nHost: x\n\n", "GET", "/stop", "",
                    "HTTP/1.1", false},
        RequestCase{"NoProtocol", "GET /stop\r\n\r\n", "GET", "/stop", "", "", false},
        RequestCase{"FoldedHeader", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\nHost: x\r\n\r\n", "GET", "/",
                    "", "HTTP/1.1", false},
        RequestCase{"BasicAuthorization",
                    "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: basic dTpw\r\n\r\n", "GET", "/",
                    "", "HTTP/1.1", false},
        RequestCase{"BodyByLength",
                    "POST /stop HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "POST",
                    "/stop", "", "HTTP/1.1", false},
        RequestCase{"GetWithBody", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab",
                    "GET", "/", "", "HTTP/1.1", false},
        RequestCase{"ChunkedBody",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n",
                    "POST", "/", "", "HTTP/1.1", false},
        RequestCase{"IdentityCodingWithLength",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n"
                    "Content-Length: 1\r\n\r\nz",
                    "POST", "/", "", "HTTP/1.1", false},
        RequestCase{
            "ContinueWithoutBody",
            "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nContent-Length: 0\r\n\r\n",
            "POST", "/", "", "HTTP/1.1", false}),
    [](const testing::TestParamInfo<RequestCase>& info) {
        return info.param.name;
    });

TEST(RequestParserTest, AsksForContinueOnlyWhenABodyFollows) {
    Parsed result;
    parse("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
          1000, result);
    EXPECT_EQ(result.outcome, Outcome::Complete);
    EXPECT_EQ(result.continues, 1);
}

struct RefusalCase {
    std::string name;
    std::string raw;
    Outcome outcome;
    int status;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedRequestTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedRequestTest, StopsBeforeTheHandler) {
    const RefusalCase& c = GetParam();
    for (const std::size_t piece : {c.raw.size(), std::size_t{1}}) {
        Parsed result;
        parse(c.raw, piece, result);
        EXPECT_EQ(result.outcome, c.outcome) << "pieces of " << piece;
        EXPECT_EQ(result.parser.refusalStatus(), c.status);
    }
}

std::string headerLines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "X-Line: " + std::to_string(i) + "\r\n";
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRequestTest,
    testing::Values(
        RefusalCase{"NoHost", "GET / HTTP/1.1\r\n\r\n", Outcome::Refuse, 400},
        RefusalCase{"NoHostLowerCaseProtocol", "GET / http/1.1\r\n\r\n", Outcome::Refuse, 400},
        RefusalCase{"PostWithoutLength", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::Refuse,
                    411},
        RefusalCase{"Gzip", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
                    Outcome::Refuse, 400},
        RefusalCase{"GzipThenChunked",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
                    Outcome::Refuse, 400},
        RefusalCase{"OtherExpectation", "GET / HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\n\r\n",
                    Outcome::Refuse, 417},
        RefusalCase{"UnreadableLength", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
                    Outcome::Refuse, 400},
        RefusalCase{"NoBlankInRequestLine", "GET\r\n\r\n", Outcome::Close, 0},
        RefusalCase{"EmptyRequestLine", "\r\nGET / HTTP/1.0\r\n\r\n", Outcome::Close, 0},
        RefusalCase{"RequestLineOverLimit",
                    "GET /" + std::string(kMaxLineLength - 13, 'a') + " HTTP/1.1\r\n\r\n",
                    Outcome::Close, 0},
        RefusalCase{"HeaderLineOverLimit",
                    "GET / HTTP/1.0\r\nX: " + std::string(kMaxLineLength - 2, 'a') + "\r\n\r\n",
                    Outcome::Close, 0},
        RefusalCase{"TooManyHeaderLines",
                    "GET / HTTP/1.0\r\n" + headerLines(kMaxHeaderLines + 1) + "\r\n",
                    Outcome::Close, 0},
        RefusalCase{"BearerAuthorization",
                    "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer abc\r\n\r\n",
                    Outcome::Close, 0},
        RefusalCase{"BadChunkSize",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                    Outcome::Close, 0},
        RefusalCase{"ChunkLongerThanItsSize",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
                    Outcome::Close, 0}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
        return info.param.name;
    });

// One line of exactly kMaxLineLength octets before its CR LF: start, then fill.
std::string fullLine(std::string start, char fill) {
    start.resize(kMaxLineLength, fill);
    return start + "\r\n";
}

std::string times(std::size_t count, const std::string& line) {
    std::string lines;
    lines.reserve(count * line.size());
    for (std::size_t i = 0; i < count; ++i) {
        lines += line;
    }
    return lines;
}

// Transfer codings that keep a folded value understood: a comma first, so that the blank that
// joins the lines falls between two tokens.
const std::string kIdentities = fullLine(" ,identity", ',');

struct FloodCase {
    std::string name;
    std::string head;    // the request line and kMaxHeaderLines header lines, without the blank one
    std::string ending;  // the blank line and any body
    Outcome outcome;     // once the ending has been read
    int status;
};

void PrintTo(const FloodCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderFloodTest : public testing::TestWithParam<FloodCase> {};

// A client may send every header line the limits allow and never end its head; what the parser
// holds meanwhile must not grow with them.
TEST_P(HeaderFloodTest, HoldsLittleWhileTheHeadGoesOn) {
    const FloodCase& c = GetParam();
    Parsed result;
    parse(c.head, kReadChunk, result);
    ASSERT_EQ(result.outcome, Outcome::NeedMore);
    EXPECT_LE(result.parser.retainedOctets(), 16 * kMaxLineLength);
    parse(c.ending, kReadChunk, result);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.parser.refusalStatus(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, HeaderFloodTest,
    testing::Values(
        FloodCase{
            "AsciiLines",
            "GET / HTTP/1.1\r\nHost: x\r\n" + times(kMaxHeaderLines - 1, fullLine("X-Pad: ", 'a')),
            "\r\n", Outcome::Complete, 0},
        FloodCase{"HighOctetLines",
                  "GET / HTTP/1.1\r\nHost: x\r\n" +
                      times(kMaxHeaderLines - 1, fullLine("X-Pad: ", '\xFF')),
                  "\r\n", Outcome::Complete, 0},
        FloodCase{"RepeatedNeededHeader",
                  "GET / HTTP/1.1\r\n" + times(kMaxHeaderLines, fullLine("Host: ", '\xFF')), "\r\n",
                  Outcome::Complete, 0},
        FloodCase{
            "FoldedNeededHeader",
            "GET / HTTP/1.1\r\nHost: x\r\n" + times(kMaxHeaderLines - 1, fullLine(" ", '\xFF')),
            "\r\n", Outcome::Complete, 0},
        FloodCase{"FoldedCodingsEndingChunked",
                  "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n" +
                      times(kMaxHeaderLines - 3, kIdentities) + " , chunked\r\n",
                  "\r\n3\r\nabc\r\n0\r\n\r\n", Outcome::Complete, 0},
        FloodCase{"FoldedCodingsEndingUnknown",
                  "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" +
                      times(kMaxHeaderLines - 3, kIdentities) + " ,gzip\r\n",
                  "\r\n", Outcome::Refuse, 400},
        FloodCase{"FoldedCodingsJoinedIntoOne",
                  "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity,chunked\r\n" +
                      times(kMaxHeaderLines - 4, kIdentities) + " ,identity\r\n identity\r\n",
                  "\r\n", Outcome::Refuse, 400}),
    [](const testing::TestParamInfo<FloodCase>& info) {
        return info.param.name;
    });

const std::vector<std::string> kKeptNames{"Host",    "Content-Length", "Transfer-Encoding",
                                          "Expect",  "Authorization",  "Origin",
                                          "Referer", "Sec-Fetch-Site", "X-HTTP-Method-Override"};

TEST(RequestParserTest, KeepsTheFetchMetadataAndMarksWhatWasCut) {
    const std::string referer = "https://camera.example.org/" + std::string(5000, 'p');
    Parsed result;
    parse("GET / HTTP/1.1\r\nHost: x\r\nSec-Fetch-Site: cross-site\r\nReferer: " + referer +
              "\r\nOrigin: https://a.example\r\n " + std::string(600, 'o') + "\r\n\r\n",
          kReadChunk, result);
    ASSERT_EQ(result.outcome, Outcome::Complete);
    const Request& request = result.parser.request();
    ASSERT_NE(request.find("sec-fetch-site"), nullptr);
    EXPECT_EQ(request.find("sec-fetch-site")->value, "cross-site");
    EXPECT_FALSE(request.find("sec-fetch-site")->cut);
    const Header* kept = request.find("Referer");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->cut);
    EXPECT_TRUE(referer.starts_with(kept->value));
    EXPECT_LT(kept->value.size(), referer.size());
    // A continuation line can make a short value long too.
    ASSERT_NE(request.find("Origin"), nullptr);
    EXPECT_TRUE(request.find("Origin")->cut);
    EXPECT_TRUE(request.find("Origin")->value.starts_with("https://a.example o"));
    EXPECT_FALSE(request.find("Host")->cut);
}

// Thousands of connections may each send every kept header at full length and stop: what one of
// them keeps is bounded by the budget, not by the line limit times the headers.
TEST(RequestParserTest, KeptHeadersAtFullLengthStayWithinTheBudget) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (const std::string& name : kKeptNames) {
        head += fullLine(name + ": ", name == "Authorization" ? 'a' : '\xFF');
    }
    for (const std::size_t piece : {kReadChunk, std::size_t{1000}}) {
        Parsed result;
        parse(head, piece, result);
        ASSERT_EQ(result.outcome, Outcome::NeedMore);
        EXPECT_LE(result.parser.retainedOctets(), kKeptHeaderBudget + 2 * kSmallLine)
            << "pieces of " << piece;
        for (const std::string& name : kKeptNames) {
            ASSERT_NE(result.parser.request().find(name), nullptr) << name;
            EXPECT_TRUE(result.parser.request().find(name)->cut) << name;
        }
        // Cut values decide as the values sent would: an Authorization scheme longer than Basic.
        parse("\r\n", 2, result);
        EXPECT_EQ(result.outcome, Outcome::Close);
    }
}

TEST(RequestParserTest, LimitsThemselvesAreAllowed) {
    const std::string longest = "GET /" + std::string(kMaxLineLength - 14, 'a') + " HTTP/1.0";
    ASSERT_EQ(longest.size(), kMaxLineLength);
    for (const std::string& raw : {longest + "\r\n\r\n", longest + "\n\n",
                                   "GET / HTTP/1.0\r\n" + headerLines(kMaxHeaderLines) + "\r\n"}) {
        Parsed result;
        parse(raw, 1000, result);
        EXPECT_EQ(result.outcome, Outcome::Complete);
    }
}

TEST(RequestParserTest, ConsumesNothingAfterTheRequest) {
    RequestParser parser;
    const std::string raw = "GET / HTTP/1.0\r\n\r\nGET /next HTTP/1.0\r\n\r\n";
    const auto step = parser.feed(raw);
    EXPECT_EQ(step.outcome, Outcome::Complete);
    EXPECT_EQ(step.consumed, raw.find("GET /next"));
    const auto again = parser.feed("more");
    EXPECT_EQ(again.outcome, Outcome::Complete);
    EXPECT_EQ(again.consumed, 0u);
    EXPECT_EQ(parser.request().uri, "/");
}

}  // namespace
}  // namespace vistrel::http
