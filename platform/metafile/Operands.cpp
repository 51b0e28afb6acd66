#include "platform/metafile/Operands.h"

#include <string>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

Point point16(const ByteReader& r, std::size_t offset) {
    return {double(r.i16(offset)), double(r.i16(offset + 2))};
}

Point point32(const ByteReader& r, std::size_t offset) {
    return {double(r.i32(offset)), double(r.i32(offset + 4))};
}

std::vector<Point> readPoints(const ByteReader& r, std::size_t offset, std::uint64_t count,
                              PointSize size, const char* format) {
    if (count > kMaxPolyPoints) {
        throw codecs::DecodeError("metafile: " + std::string(format) +
                                  " poly record over the point limit");
    }
    const std::size_t step = size == PointSize::Short ? 4 : 8;
    r.need(offset, static_cast<std::size_t>(count) * step);
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * step;
        points.push_back(size == PointSize::Short ? point16(r, at) : point32(r, at));
    }
    return points;
}

}  // namespace vistrel::metafile
