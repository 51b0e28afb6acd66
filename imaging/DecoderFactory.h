#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "imaging/ImageDetector.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/RowDecoder.h"

namespace vistrel::imaging {

// Opens the decoder for kind over the file (which must outlive it). kind is not None.
std::unique_ptr<codecs::RowDecoder> openDecoder(GraphicKind kind, const codecs::ByteSource& file);

}  // namespace vistrel::imaging
