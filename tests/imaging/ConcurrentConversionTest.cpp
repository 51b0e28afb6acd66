#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "imaging/ProcessImage.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

using namespace std::chrono_literals;

// The conversion workers convert several photos into one working folder at once, all named after
// the same millisecond when they are quick: each must end under a name of its own, whole, and
// nothing else may stay behind.
TEST(ConcurrentConversionTest, PhotosConvertedAtOnceIntoOneFolderGetNamesOfTheirOwn) {
    constexpr int kThreads = 4;
    constexpr int kPhotosEach = 3;
    const Clock sameMillisecond = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767) + 89ms);
    };
    testing::TempDir sources;
    testing::TempDir output;
    for (int i = 0; i < kThreads; ++i) {
        support::writeFile(sources.path() + std::to_string(i) + ".jpg",
                           testing::encodeJpeg(480 + 8 * static_cast<std::uint32_t>(i), 400,
                                               [](std::uint32_t x, std::uint32_t y) {
                                                   return std::array<std::uint8_t, 3>{
                                                       static_cast<std::uint8_t>(x),
                                                       static_cast<std::uint8_t>(y), 90};
                                               }));
    }
    std::vector<std::vector<std::string>> outputs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kPhotosEach; ++n) {
                std::string path;
                if (ProcessImage(sources.path() + std::to_string(i) + ".jpg", output.path(), path,
                                 sameMillisecond)) {
                    outputs[static_cast<std::size_t>(i)].push_back(path);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> names;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(outputs[static_cast<std::size_t>(i)].size(), std::size_t{kPhotosEach});
        for (const std::string& path : outputs[static_cast<std::size_t>(i)]) {
            names.insert(path.substr(output.path().size()));
            // Each one whole: its own width, decoded to the end.
            EXPECT_EQ(testing::decodeJpegFile(path).width, 480u + 8u * static_cast<unsigned>(i));
        }
    }
    EXPECT_EQ(names.size(), std::size_t{kThreads * kPhotosEach});
    const std::vector<std::string> entries = output.entries();
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), names);
}

}  // namespace
}  // namespace vistrel::imaging
