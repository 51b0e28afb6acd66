#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "TestImages.h"
#include "imaging/SaveAsJpeg.h"
#include "platform/codecs/Decoders.h"

namespace vistrel::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A large sequential JPEG is decoded in two parts on two threads; the output must be the very
// bytes of decoding it on one.
Bytes save(std::span<const std::uint8_t> jpeg, bool split) {
    const auto picture = codecs::openJpeg(jpeg);
    const auto size = outputSize(picture->width(), picture->height());
    Bytes out;
    const auto append = [&out](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return 0;
    };
    std::function<std::unique_ptr<codecs::RowDecoder>()> another;
    if (split) {
        another = [jpeg] {
            return codecs::openJpeg(jpeg);
        };
    }
    SaveAsJpeg(*picture, *size, append, another);
    return out;
}

Bytes largeJpeg() {
    return testing::encodeJpeg(1500, 2000, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 7 ^ y),
                                           static_cast<std::uint8_t>(y * 3 + x / 5),
                                           static_cast<std::uint8_t>((x * y) >> 6)};
    });
}

TEST(SplitDecoding, OutputIsTheSameAsDecodingOnOneThread) {
    const Bytes whole = largeJpeg();
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 4 / 5));
    for (const auto& [what, jpeg] : {std::pair{"whole", whole}, std::pair{"cut short", cut}}) {
        const Bytes one = save(jpeg, false);
        const Bytes two = save(jpeg, true);
        ASSERT_GT(one.size(), 1000u) << what;
        EXPECT_TRUE(one == two) << what;
    }
}

TEST(SplitDecoding, EncodingFailureRaisesAfterBothPartsStop) {
    const Bytes jpeg = largeJpeg();
    const auto picture = codecs::openJpeg(jpeg);
    // As a descriptor open only for reading answers a write.
    const auto refuses = [](std::span<const std::uint8_t>) {
        return EBADF;
    };
    EXPECT_THROW(SaveAsJpeg(*picture, *outputSize(picture->width(), picture->height()), refuses,
                            [&jpeg] {
                                return codecs::openJpeg(jpeg);
                            }),
                 EncodeError);
}

}  // namespace
}  // namespace vistrel::imaging
