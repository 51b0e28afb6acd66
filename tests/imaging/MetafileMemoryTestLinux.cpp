#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "ConversionFixture.h"
#include "tests/metafile/MetafileBuilder.h"
#include "tests/support/Sanitizers.h"

namespace vistrel::imaging {
namespace {

#ifdef VISTREL_SANITIZED_HEAP
TEST_F(ConversionTest, MetafileClaimingAHugeFrameConvertsInLittleMemory) {
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
}
#else
// Kilobytes of address space this process has mapped.
std::uint64_t mappedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::uint64_t kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// An EMF of a few hundred bytes whose frame claims 15,000 × 16,000 pixels (960 MB as one bitmap)
// with a few shapes across it.
std::vector<std::uint8_t> hugeFrameEmf() {
    namespace emf = metafile::test::emf;
    metafile::test::EmfBuilder picture({0, 0, 1'500'000, 1'600'000}, 100, 100, 100, 100);
    picture.record(emf::kCreateBrushIndirect, {1, 0, metafile::test::colorRef(200, 40, 40), 0})
        .record(emf::kSelectObject, {1})
        .record(emf::kEllipse, {500, 700, 14'500, 15'300})
        .record(emf::kRectangle, {4'000, 9'000, 11'000, 12'000})
        .record(emf::kMoveToEx, {0, 0})
        .record(emf::kLineTo, {15'000, 16'000});
    return picture.finish();
}

// Converted in a child whose address space may grow by a quarter of the whole picture's bitmap:
// the picture has to be drawn in bands.
TEST_F(ConversionTest, MetafileClaimingAHugeFrameConvertsInLittleMemory) {
    const auto file = hugeFrameEmf();
    ASSERT_LT(file.size(), 1024u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr std::uint64_t kHeadroom = 240ull * 1024 * 1024;
        const rlimit limit{mappedKilobytes() * 1024 + kHeadroom,
                           mappedKilobytes() * 1024 + kHeadroom};
        if (mappedKilobytes() == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(3);
        }
        try {
            ::_exit(convert(file) ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not converted, 2: failed, 3: no limit set";
    EXPECT_EQ(output.entries().size(), 1u);
}
#endif

}  // namespace
}  // namespace vistrel::imaging
