#include "tests/codecs/RowSkipping.h"

#include <algorithm>

namespace vistrel::codecs::test {

std::string compareSkipping(support::Opener open, std::span<const std::uint8_t> file) {
    const support::Picture whole = support::decodeAll(open, file);
    const std::size_t rowBytes = std::size_t{whole.width} * 3;
    auto decoder = open(file);
    Bytes row(rowBytes);
    std::uint32_t next = 0;
    for (const std::uint32_t y : {std::uint32_t{1}, whole.height / 2, whole.height - 1}) {
        if (y < next || y >= whole.height) {
            continue;
        }
        decoder->skipRows(y - next);
        decoder->readRow(row);
        next = y + 1;
        if (!std::equal(row.begin(), row.end(),
                        whole.rgb.begin() + static_cast<long>(y * rowBytes))) {
            return "row " + std::to_string(y) + " differs after skipping";
        }
    }
    return {};
}

}  // namespace vistrel::codecs::test
