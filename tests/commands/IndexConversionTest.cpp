#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/IndexConversion.h"

namespace vistrel::commands {
namespace {

struct IndexCase {
    std::string text;
    std::optional<std::int32_t> value;
};

void PrintTo(const IndexCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class ConvertIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(ConvertIndexTest, ConvertsOrRefuses) {
    EXPECT_EQ(ConvertIndex(GetParam().text), GetParam().value);
}

constexpr std::int32_t kMin = -2147483647 - 1;

INSTANTIATE_TEST_SUITE_P(
    Valid, ConvertIndexTest,
    testing::Values(IndexCase{"0", 0}, IndexCase{"-0", 0}, IndexCase{"+0", 0}, IndexCase{"0x1", 1},
                    IndexCase{" 1", 1}, IndexCase{"   1", 1}, IndexCase{"$000000001", 1},
                    IndexCase{"-$FFFFFFFF", 1}, IndexCase{"$FFFFFFFF", -1},
                    IndexCase{"$ffffffff", -1}, IndexCase{"-1", -1}, IndexCase{"x1f", 31},
                    IndexCase{"X1F", 31}, IndexCase{"0X1f", 31}, IndexCase{"+$10", 16},
                    IndexCase{"-x10", -16}, IndexCase{"2147483647", 2147483647},
                    IndexCase{"-2147483648", kMin}, IndexCase{"000000000000000000012", 12},
                    IndexCase{"$80000000", kMin}, IndexCase{"-$80000000", kMin},
                    IndexCase{"$00000000000000FF", 255}, IndexCase{"-$7FFFFFFF", -2147483647}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, ConvertIndexTest,
    testing::Values(IndexCase{"", std::nullopt}, IndexCase{"   ", std::nullopt},
                    IndexCase{"abc", std::nullopt}, IndexCase{"-", std::nullopt},
                    IndexCase{"+", std::nullopt}, IndexCase{"$", std::nullopt},
                    IndexCase{"x", std::nullopt}, IndexCase{"0x", std::nullopt},
                    IndexCase{"-0x", std::nullopt}, IndexCase{"1 ", std::nullopt},
                    IndexCase{"\t1", std::nullopt}, IndexCase{"- 1", std::nullopt},
                    IndexCase{"--1", std::nullopt}, IndexCase{"+-1", std::nullopt},
                    IndexCase{"1a", std::nullopt}, IndexCase{"0x-1", std::nullopt},
                    IndexCase{"0x0x1", std::nullopt}, IndexCase{"$$1", std::nullopt},
                    IndexCase{"2147483648", std::nullopt}, IndexCase{"-2147483649", std::nullopt},
                    IndexCase{"99999999999999999999", std::nullopt},
                    IndexCase{"$100000000", std::nullopt}, IndexCase{"-$100000000", std::nullopt},
                    IndexCase{"1.0", std::nullopt},
                    IndexCase{"\xEF\xBC\x91", std::nullopt}));  // fullwidth digit one

}  // namespace
}  // namespace vistrel::commands
