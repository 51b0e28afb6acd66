#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/Params.h"

namespace vistrel::commands {
namespace {

using Items = std::vector<std::string>;

struct DecodeCase {
    std::string query;
    Items items;
};

class DecodeParamsTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeParamsTest, SplitsAndDecodesItems) {
    EXPECT_EQ(DecodeParams(GetParam().query), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, DecodeParamsTest,
    testing::Values(DecodeCase{"", {}}, DecodeCase{"a&&b", {"a", "", "b"}},
                    DecodeCase{"&a", {"", "a"}}, DecodeCase{"a&", {"a"}}, DecodeCase{"&", {""}},
                    DecodeCase{"dir=D:%5Cphotos", {"dir=D:\\photos"}},
                    DecodeCase{"dir=D:%5Cphotos%5C&index=1", {"dir=D:\\photos\\", "index=1"}},
                    DecodeCase{"dir=a+b", {"dir=a b"}}, DecodeCase{"dir=a%2Bb", {"dir=a+b"}},
                    DecodeCase{"x=%26y", {"x=&y"}},
                    DecodeCase{"dir=%E7%9B%B8%E6%9C%BA", {"dir=\xE7\x9B\xB8\xE6\x9C\xBA"}},
                    DecodeCase{"dir=%u76F8%u673A", {"dir=\xE7\x9B\xB8\xE6\x9C\xBA"}},
                    // Sent unescaped, each octet above 0x7F arrives as U+FFFD and stays one.
                    DecodeCase{"dir=\xEF\xBF\xBD", {"dir=\xEF\xBF\xBD"}},
                    DecodeCase{"a=%zz&b=%", {"a=", "b="}}));

struct LookupCase {
    Items params;
    std::string name;
    std::string value;
};

class ParamValueTest : public testing::TestWithParam<LookupCase> {};

TEST_P(ParamValueTest, FindsTheFirstEntryOfThatName) {
    EXPECT_EQ(ParamValue(GetParam().params, GetParam().name), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ParamValueTest,
    testing::Values(LookupCase{{"dir=/a"}, "dir", "/a"}, LookupCase{{"DIR=/a"}, "dir", "/a"},
                    LookupCase{{"Dir=/a"}, "DIR", "/a"},
                    LookupCase{{"dir=/a", "dir=/b"}, "dir", "/a"},
                    LookupCase{{"dir", "dir=/b"}, "dir", "/b"}, LookupCase{{"dir"}, "dir", ""},
                    LookupCase{{"dir=a=b"}, "dir", "a=b"}, LookupCase{{"dir="}, "dir", ""},
                    LookupCase{{"dirx=1", " dir=2"}, "dir", ""}, LookupCase{{}, "index", ""},
                    LookupCase{{"index=1"}, "dir", ""},
                    LookupCase{{"\xC3\x84=1"}, "\xC3\xA4", "1"},  // Ä, ä
                    LookupCase{{"\xD0\x94\xD0\x98\xD0\xA0=1"},    // ДИР
                               "\xD0\xB4\xD0\xB8\xD1\x80",
                               "1"}));  // дир

TEST(ParamsTest, DecodedQueryGivesTheFirstDirWhateverItsCase) {
    const Items params = DecodeParams("DIR=%2Fcamera%2Fone&dir=%2Fother&index=+1");
    EXPECT_EQ(ParamValue(params, "dir"), "/camera/one");
    EXPECT_EQ(ParamValue(params, "index"), " 1");
}

}  // namespace
}  // namespace vistrel::commands
