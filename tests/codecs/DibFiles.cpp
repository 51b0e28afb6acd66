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

BmpSpec bmpSpec(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                std::uint32_t compression) {
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bitCount;
    spec.compression = compression;
    return spec;
}

std::vector<std::uint8_t> makeBmp(const BmpSpec& spec) {
    const std::size_t pixelOffset = 14 + 40 + spec.masks.size() * 4 + spec.palette.size() * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset + spec.pixels.size()));
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset));
    appendLe32(out, 40);
    appendLe32(out, static_cast<std::uint32_t>(spec.width));
    appendLe32(out, static_cast<std::uint32_t>(spec.height));
    appendLe16(out, 1);
    appendLe16(out, spec.bitCount);
    appendLe32(out, spec.compression);
    appendLe32(out, static_cast<std::uint32_t>(spec.pixels.size()));
    appendLe32(out, 2835);
    appendLe32(out, 2835);
    appendLe32(out, static_cast<std::uint32_t>(spec.palette.size()));
    appendLe32(out, 0);
    for (std::uint32_t mask : spec.masks) {
        appendLe32(out, mask);
    }
    for (const auto& c : spec.palette) {
        out.insert(out.end(), {c[2], c[1], c[0], 0});
    }
    out.insert(out.end(), spec.pixels.begin(), spec.pixels.end());
    return out;
}

std::vector<std::uint8_t> makeIcon(const std::vector<IconEntrySpec>& entries) {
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
