#pragma once

#include "imaging/JpegEncoder.h"
#include "imaging/Scaling.h"
#include "platform/codecs/RowDecoder.h"

namespace vistrel::imaging {

inline constexpr JpegSettings kOutputJpeg{.quality = 80, .floatDct = true};

// Encodes picture, point sampled to size, as the output JPEG into the open descriptor fd.
// Raises DecodeError when the picture's data fails, EncodeError when encoding or writing fails.
void SaveAsJpeg(codecs::RowDecoder& picture, OutputSize size, int fd);

}  // namespace vistrel::imaging
