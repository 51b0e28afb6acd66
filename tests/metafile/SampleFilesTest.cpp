#include <gtest/gtest.h>

#include <string>

#include "tests/metafile/MetafileBuilder.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"

namespace vistrel::metafile::test {
namespace {

class SampleFiles : public ::testing::TestWithParam<std::string> {};

// Metafiles written by other programs play without error and paint something.
TEST_P(SampleFiles, PlayAndPaint) {
    const auto bytes = support::readFile(support::dataPath(GetParam()));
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
