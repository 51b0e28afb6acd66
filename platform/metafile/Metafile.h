#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

// Placeable WMF or EMF: measures the picture and plays it onto white when rows are asked for,
// into a bitmap of at most bandBytes (a band of rows at a time) unless one of its records cannot be
// drawn in bands.
std::unique_ptr<codecs::RowDecoder> openMetafile(std::span<const std::uint8_t> file,
                                                 std::size_t bandBytes = kBandBytes);

}  // namespace vistrel::metafile
