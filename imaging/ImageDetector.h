#pragma once

#include <cstdint>

namespace vistrel::imaging {

// The decoder a file's leading bytes call for. Wic stands for TIFF.
enum class GraphicKind { None, Bitmap, Jpeg, Png, Gif, Metafile, Icon, Wic };

// Bytes that DetectGraphicClass needs; a shorter file is never recognised.
inline constexpr std::int64_t kDetectionBytes = 44;

// Decides the kind from the first bytes of a file of size bytes (reads at most kDetectionBytes of
// buffer). kind is always written; returns whether it is not None.
bool DetectGraphicClass(const std::uint8_t* buffer, std::int64_t size, GraphicKind& kind);

}  // namespace vistrel::imaging
