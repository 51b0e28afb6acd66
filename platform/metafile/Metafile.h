#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::metafile {

// Placeable WMF or EMF: measures the picture and plays it onto white when rows are asked for.
std::unique_ptr<codecs::RowDecoder> openMetafile(std::span<const std::uint8_t> file);

}  // namespace vistrel::metafile
