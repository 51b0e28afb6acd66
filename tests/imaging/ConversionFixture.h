#pragma once

// The fixture of the conversion tests: a fixed clock, a source and an output folder.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "TestImages.h"
#include "imaging/OutputName.h"
#include "imaging/ProcessImage.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {

// 2026-03-04 05:06:07.089 UTC; the tests run with TZ=CST-8, so local time is 13:06:07 on Linux.
// Windows names outputs in the system's own zone, whatever TZ says.
inline const Clock kFixedClock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767) +
                                                 std::chrono::milliseconds(89));
};

// The output's file name for the fixed clock's moment and a few milliseconds after it, in the zone
// the system names outputs in (spelt out under TZ=CST-8 in ConversionTestLinux.cpp).
inline std::string FixedName(int millisecondsAfter = 0) {
    return outputBaseName(kFixedClock() + std::chrono::milliseconds(millisecondsAfter)) + ".jpg";
}

// Flat 32 × 32 blocks of a few colours.
inline std::array<std::uint8_t, 3> pattern(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(60 + x / 32 % 4 * 40),
            static_cast<std::uint8_t>(60 + y / 32 % 4 * 40), 90};
}

class ConversionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { support::setEnvironment("TZ", "CST-8"); }

    // Writes bytes as a source file and converts it.
    bool convert(std::span<const std::uint8_t> bytes, const std::string& name = "source") {
        const std::string path = sources.path() + name;
        support::writeFile(path, bytes);
        return ProcessImage(path, output.path(), outputPath, kFixedClock);
    }

    testing::TempDir sources;
    testing::TempDir output;
    std::string outputPath;
};

}  // namespace vistrel::imaging
