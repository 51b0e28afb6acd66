#include "tests/codecs/DibFiles.h"

namespace vistrel::codecs::test {

void appendLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendLe16(out, value & 0xFFFF);
    appendLe16(out, value >> 16);
}

BmpLayout bmpLayout(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                    std::uint32_t compression) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bitCount;
    layout.compression = compression;
    return layout;
}

std::vector<std::uint8_t> makeBmp(const BmpLayout& layout) {
    const std::size_t pixelOffset = 14 + 40 + layout.masks.size() * 4 + layout.palette.size() * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset + layout.pixels.size()));
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset));
    appendLe32(out, 40);
    appendLe32(out, static_cast<std::uint32_t>(layout.width));
    appendLe32(out, static_cast<std::uint32_t>(layout.height));
    appendLe16(out, 1);
    appendLe16(out, layout.bitCount);
    appendLe32(out, layout.compression);
    appendLe32(out, static_cast<std::uint32_t>(layout.pixels.size()));
    appendLe32(out, 2835);
    appendLe32(out, 2835);
    appendLe32(out, static_cast<std::uint32_t>(layout.palette.size()));
    appendLe32(out, 0);
    for (std::uint32_t mask : layout.masks) {
        appendLe32(out, mask);
    }
    for (const auto& c : layout.palette) {
        out.insert(out.end(), {c[2], c[1], c[0], 0});
    }
    out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
    return out;
}

std::vector<std::uint8_t> makeIcon(const std::vector<IconEntryLayout>& entries) {
    std::vector<std::uint8_t> out;
    appendLe16(out, 0);
    appendLe16(out, 1);
    appendLe16(out, static_cast<std::uint32_t>(entries.size()));
    std::size_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        out.insert(out.end(), {e.width, e.height, 0, 0});
        appendLe16(out, 1);
        appendLe16(out, e.bitCount);
        appendLe32(out, static_cast<std::uint32_t>(e.image.size()));
        appendLe32(out, static_cast<std::uint32_t>(offset));
        offset += e.image.size();
    }
    for (const auto& e : entries) {
        out.insert(out.end(), e.image.begin(), e.image.end());
    }
    return out;
}

}  // namespace vistrel::codecs::test
