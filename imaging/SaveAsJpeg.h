#pragma once

#include <functional>
#include <memory>

#include "imaging/JpegEncoder.h"
#include "imaging/Scaling.h"
#include "platform/codecs/RowDecoder.h"

namespace vistrel::imaging {

inline constexpr JpegSettings kOutputJpeg{.quality = 80, .floatDct = true};

// Encodes picture, point sampled to size, as the output JPEG into sink.
// Raises DecodeError when the picture's data fails, EncodeError when encoding or writing fails.
// Given openAnother (a fresh decoder of the same file) and a large splittable picture, the lower
// part of the picture is decoded meanwhile on a second thread; the output is the same.
void SaveAsJpeg(codecs::RowDecoder& picture, OutputSize size, const ByteSink& sink,
                const std::function<std::unique_ptr<codecs::RowDecoder>()>& openAnother = {});

}  // namespace vistrel::imaging
