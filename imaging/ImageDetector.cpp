#include "imaging/ImageDetector.h"

namespace vistrel::imaging {
namespace {

std::uint16_t word16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t word32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

GraphicKind detect(const std::uint8_t* buffer) {
    const std::uint16_t w0 = word16(buffer);
    const std::uint16_t w1 = word16(buffer + 2);
    switch (w0) {
        case 0x4D42:
            return GraphicKind::Bitmap;
        case 0xD8FF:
            return GraphicKind::Jpeg;
        case 0x4949:
            return w1 == 0x002A ? GraphicKind::Wic : GraphicKind::None;
        case 0x4D4D:
            return w1 == 0x2A00 ? GraphicKind::Wic : GraphicKind::None;
        default:
            break;
    }
    const std::uint32_t d0 = word32(buffer);
    const std::uint32_t d1 = word32(buffer + 4);
    const std::uint32_t d10 = word32(buffer + 40);
    if (d0 == 0x474E5089 && d1 == 0x0A1A0A0D) {
        return GraphicKind::Png;
    }
    if (d0 == 0x9AC6CDD7 || (d0 == 1 && d10 == 0x464D4520)) {
        return GraphicKind::Metafile;
    }
    if (buffer[0] == 'G' && buffer[1] == 'I' && buffer[2] == 'F') {
        return GraphicKind::Gif;
    }
    if (w1 == 1) {
        return GraphicKind::Icon;
    }
    return GraphicKind::None;
}

}  // namespace

bool DetectGraphicClass(const std::uint8_t* buffer, std::int64_t size, GraphicKind& kind) {
    kind = size < kDetectionBytes ? GraphicKind::None : detect(buffer);
    return kind != GraphicKind::None;
}

}  // namespace vistrel::imaging
