#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestImages.h"
#include "imaging/SaveAsJpeg.h"
#include "platform/codecs/Decoders.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A large sequential JPEG is decoded in two parts on two threads; the output must be the very
// bytes of decoding it on one.
Bytes save(std::span<const std::uint8_t> jpeg, bool split, const std::string& path) {
    const auto picture = codecs::openJpeg(jpeg);
    const auto size = outputSize(picture->width(), picture->height());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    std::function<std::unique_ptr<codecs::RowDecoder>()> another;
    if (split) {
        another = [jpeg] {
            return codecs::openJpeg(jpeg);
        };
    }
    SaveAsJpeg(*picture, *size, fd, another);
    ::close(fd);
    return support::readFile(path);
}

Bytes largeJpeg() {
    return testing::encodeJpeg(1500, 2000, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 7 ^ y),
                                           static_cast<std::uint8_t>(y * 3 + x / 5),
                                           static_cast<std::uint8_t>((x * y) >> 6)};
    });
}

TEST(SplitDecoding, OutputIsTheSameAsDecodingOnOneThread) {
    testing::TempDir folder;
    const Bytes whole = largeJpeg();
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 4 / 5));
    for (const auto& [what, jpeg] : {std::pair{"whole", whole}, std::pair{"cut short", cut}}) {
        const Bytes one = save(jpeg, false, folder.path() + "one.jpg");
        const Bytes two = save(jpeg, true, folder.path() + "two.jpg");
        ASSERT_GT(one.size(), 1000u) << what;
        EXPECT_TRUE(one == two) << what;
    }
}

TEST(SplitDecoding, EncodingFailureRaisesAfterBothPartsStop) {
    const Bytes jpeg = largeJpeg();
    const auto picture = codecs::openJpeg(jpeg);
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_THROW(SaveAsJpeg(*picture, *outputSize(picture->width(), picture->height()), readOnly,
                            [&jpeg] {
                                return codecs::openJpeg(jpeg);
                            }),
                 EncodeError);
    ::close(readOnly);
}

}  // namespace
}  // namespace vistrel::imaging
