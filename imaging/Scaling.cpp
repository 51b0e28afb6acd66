#include "imaging/Scaling.h"

#include <vector>

namespace vistrel::imaging {
namespace {

// ⌊(2i+1)·source ÷ 2·target⌋: the source index whose pixel centre is nearest target pixel i's.
std::uint32_t sourceIndex(std::uint32_t i, std::uint32_t source, std::uint32_t target) {
    return static_cast<std::uint32_t>((2 * std::uint64_t{i} + 1) * source /
                                      (2 * std::uint64_t{target}));
}

// Coverage feedback from a per-pixel loop tells a fuzzer nothing and costs it most of its time on
// wide pictures (kept out of line, where the attribute applies).
#if defined(__clang__)
#define VISTREL_PIXEL_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define VISTREL_PIXEL_LOOP
#endif

VISTREL_PIXEL_LOOP void pickColumns(const std::uint8_t* source, const std::uint32_t* columns,
                                    std::size_t count, std::uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x, out += 3) {
        const std::uint8_t* in = source + columns[x];
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

}  // namespace

std::optional<OutputSize> outputSize(std::uint32_t width, std::uint32_t height) {
    if (height < kMinimumHeight) {
        return std::nullopt;
    }
    if (height <= kMaximumHeight) {
        return OutputSize{width, height};
    }
    const std::uint64_t product = std::uint64_t{width} * kMaximumHeight;
    std::uint64_t scaled = product / height;
    const std::uint64_t twiceRemainder = 2 * (product % height);
    if (twiceRemainder > height || (twiceRemainder == height && scaled % 2 == 1)) {
        ++scaled;
    }
    if (scaled == 0) {
        return std::nullopt;
    }
    return OutputSize{static_cast<std::uint32_t>(scaled), kMaximumHeight};
}

void sampleRows(codecs::RowDecoder& picture, OutputSize size, const RowSink& sink) {
    const std::uint32_t sourceWidth = picture.width();
    const std::uint32_t sourceHeight = picture.height();
    if (size.width == sourceWidth && size.height == sourceHeight) {
        std::vector<std::uint8_t> sourceRow(std::size_t{sourceWidth} * 3);
        for (std::uint32_t y = 0; y < sourceHeight; ++y) {
            picture.readRow(sourceRow);
            sink(sourceRow);
        }
        return;
    }
    sampleRows(picture, size, 0, size.height, sink);
}

void sampleRows(codecs::RowDecoder& picture, OutputSize size, std::uint32_t first,
                std::uint32_t last, const RowSink& sink) {
    const std::uint32_t sourceWidth = picture.width();
    const std::uint32_t sourceHeight = picture.height();
    std::vector<std::uint8_t> sourceRow(std::size_t{sourceWidth} * 3);
    std::vector<std::uint32_t> columns(size.width);
    for (std::uint32_t x = 0; x < size.width; ++x) {
        columns[x] = sourceIndex(x, sourceWidth, size.width) * 3;
    }
    std::vector<std::uint8_t> targetRow(std::size_t{size.width} * 3);
    std::uint32_t nextSourceRow = 0;
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint32_t wanted = sourceIndex(y, sourceHeight, size.height);
        // Scaling only shrinks, so a row is never wanted twice; a repeated index would reuse it.
        if (wanted >= nextSourceRow) {
            picture.skipRows(wanted - nextSourceRow);
            picture.readRow(sourceRow);
            nextSourceRow = wanted + 1;
            pickColumns(sourceRow.data(), columns.data(), columns.size(), targetRow.data());
        }
        sink(targetRow);
    }
    // Decoders check what follows the pixels (PNG's chunks after the image data, a GIF's last
    // data blocks) only once their last row is passed: the rows below the last one sampled are
    // skipped, never left unread.
    if (last == size.height) {
        picture.skipRows(sourceHeight - nextSourceRow);
    }
}

}  // namespace vistrel::imaging
