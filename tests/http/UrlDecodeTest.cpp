#include <gtest/gtest.h>

#include <string>

#include "platform/http/UrlDecode.h"

namespace vistrel::http {
namespace {

struct DecodeCase {
    std::string text;
    std::string decoded;
};

class UrlDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, Decodes) {
    EXPECT_EQ(urlDecode(GetParam().text), GetParam().decoded);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Escapes, UrlDecodeTest,
    testing::Values(
        DecodeCase{"plain text", "plain text"}, DecodeCase{"a+b", "a+b"},
        DecodeCase{"%41%4a%4A", "AJJ"}, DecodeCase{"%5C", "\\"},
        DecodeCase{"%00", std::string(1, '\0')}, DecodeCase{"%C3%A9", "\xC3\xA9"},
        DecodeCase{"%E4%B8%AD", "\xE4\xB8\xAD"},
        // Escapes that do not read vanish with the characters they span.
        DecodeCase{"a%zzb", "ab"}, DecodeCase{"a%", "a"}, DecodeCase{"%%41", "1"},
        DecodeCase{"% 4x", "x"}, DecodeCase{"%-1x", "x"},
        // Fewer characters than an escape wants at the end, trailing blanks and controls dropped.
        DecodeCase{"%4", "\x04"}, DecodeCase{"a%4", "a\x04"}, DecodeCase{"%4 x", "\x04x"},
        DecodeCase{"%4\tx", "\x04x"},
        // %u: one UTF-16 unit on its own.
        DecodeCase{"%u0041", "A"}, DecodeCase{"%U4E2D", "\xE4\xB8\xAD"},
        DecodeCase{"%u4e2d%u6587", "\xE4\xB8\xAD\xE6\x96\x87"}, DecodeCase{"%u41", "A"},
        DecodeCase{"%u", ""}, DecodeCase{"%uzzzz1", "1"}, DecodeCase{"%u00e9", "\xC3\xA9"},
        DecodeCase{"%uD800", kFffd}, DecodeCase{"%uD83D%uDE00", kFffd + kFffd},
        // Octets that are not UTF-8.
        DecodeCase{"%FF", kFffd}, DecodeCase{"%E4%B8", kFffd}, DecodeCase{"%C3x", kFffd + "x"},
        DecodeCase{"%C0%80", kFffd + kFffd}, DecodeCase{"%ED%A0%80", kFffd + kFffd + kFffd},
        // A character beyond ASCII gives its low eight bits as an octet.
        DecodeCase{kFffd, kFffd}, DecodeCase{"\xC3\xA9", kFffd},
        DecodeCase{"\xC3\x83%A9", "\xC3\xA9"}));

}  // namespace
}  // namespace vistrel::http
