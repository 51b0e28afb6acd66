#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Geometry.h"

namespace vistrel::metafile {

// Points as both formats store them, x first: two 16-bit or two 32-bit signed values.
Point point16(const ByteReader& r, std::size_t offset);
Point point32(const ByteReader& r, std::size_t offset);

enum class PointSize { Short, Long };

// count points from offset; more than kMaxPolyPoints raise DecodeError naming format.
std::vector<Point> readPoints(const ByteReader& r, std::size_t offset, std::uint64_t count,
                              PointSize size, const char* format);

}  // namespace vistrel::metafile
