#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/metafile/MetafileBuilder.h"

namespace vistrel::metafile::test {
namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SampleFiles : public ::testing::TestWithParam<std::string> {};

// Metafiles written by other programs play without error and paint something.
TEST_P(SampleFiles, PlayAndPaint) {
    const auto bytes = readFile(std::string(VISTREL_TEST_DATA) + "/" + GetParam());
    const Picture picture = render(bytes);
    ASSERT_GT(picture.width, 0u);
    std::size_t painted = 0;
    for (const std::uint8_t v : picture.rgb) {
        painted += v != 255;
    }
    EXPECT_GT(painted, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SampleFiles,
    ::testing::Values("wmf/libUEMF/test_libuemf_ref.wmf", "emf/libemf2svg/test-001.emf",
                      "emf/libemf2svg/test-013.emf", "emf/libemf2svg/test-023.emf",
                      "emf/libemf2svg/test-154.emf", "emf/libemf2svg/test-180.emf",
                      "emf/libemf2svg/test-182.emf", "emf/libemf2svg/test-186.emf"));

}  // namespace
}  // namespace vistrel::metafile::test
