#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/http/Response.h"

namespace vistrel::http {
namespace {

const auto kNovember1994 = std::chrono::system_clock::from_time_t(784111777);

TEST(ResponseTest, FileHeadHasEveryHeaderInOrder) {
    // Initialised rather than assigned: GCC 12 warns falsely (-Wrestrict) on assigning "*".
    const ResponseHead head{.status = 200,
                            .attachmentName = "success.jpg",
                            .contentType = "image/jpeg",
                            .contentLength = 631,
                            .allowOrigin = "*"};
    EXPECT_EQ(formatResponseHead(head, kNovember1994),
              "HTTP/1.1 200 OK\r\n"
              "Connection: close\r\n"
              "Content-Disposition: attachment; filename=\"success.jpg\";\r\n"
              "Content-Type: image/jpeg\r\n"
              "Content-Length: 631\r\n"
              "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Server: Vistrel\r\n"
              "\r\n");
}

TEST(ResponseTest, RefusalHasNeitherTypeNorOrigin) {
    ResponseHead head;
    head.status = 417;
    EXPECT_EQ(formatResponseHead(head, kNovember1994),
              "HTTP/1.1 417 Expectation Failed\r\n"
              "Connection: close\r\n"
              "Content-Length: 0\r\n"
              "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Server: Vistrel\r\n"
              "\r\n");
}

TEST(ResponseTest, HttpDatesAreFixedWidthAndEnglish) {
    EXPECT_EQ(httpDate(std::chrono::system_clock::from_time_t(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(httpDate(std::chrono::system_clock::from_time_t(1798761599)),
              "Thu, 31 Dec 2026 23:59:59 GMT");
}

TEST(ResponseTest, MimeTypesComeFromTheExtension) {
    EXPECT_EQ(mimeTypeFor("20261216-101010123.jpg"), "image/jpeg");
    EXPECT_EQ(mimeTypeFor("SUCCESS.JPG"), "image/jpeg");
    EXPECT_EQ(mimeTypeFor("a.jpeg"), "image/jpeg");
    EXPECT_EQ(mimeTypeFor("a.png"), "image/png");
    EXPECT_EQ(mimeTypeFor("a.jpg.txt"), "text/plain");
    EXPECT_EQ(mimeTypeFor("jpg"), "application/octet-stream");
    EXPECT_EQ(mimeTypeFor("a.xyz"), "application/octet-stream");
}

TEST(ResponseTest, EscapesWhatHtmlGivesAMeaningTo) {
    EXPECT_EQ(escapeHtml("plain /folder \xE9"), "plain /folder \xE9");
    EXPECT_EQ(escapeHtml("<svg onload=\"a('b')&c\">"),
              "&lt;svg onload=&quot;a(&#39;b&#39;)&amp;c&quot;&gt;");
    EXPECT_EQ(escapeHtml("&amp;"), "&amp;amp;");
    EXPECT_EQ(escapeHtml(""), "");
}

TEST(ResponseTest, Latin1KeepsWhatFitsAndMarksTheRest) {
    EXPECT_EQ(utf8ToLatin1("plain"), "plain");
    EXPECT_EQ(utf8ToLatin1("caf\xC3\xA9 \xC3\xBF"), "caf\xE9 \xFF");
    EXPECT_EQ(utf8ToLatin1("/\xE7\x9B\xB8\xE6\x9C\xBA/"),
              "/?"
              "?/");
    EXPECT_EQ(utf8ToLatin1("\xF0\x9F\x98\x80|\xFF"), "?|?");
}

}  // namespace
}  // namespace vistrel::http
