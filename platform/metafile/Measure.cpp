#include "platform/metafile/Measure.h"

#include <string>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

void checkBitmapSize(std::uint64_t width, std::uint64_t height, const char* format) {
    codecs::checkPictureSize(width, height, "metafile");
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
        throw codecs::DecodeError("metafile: " + std::string(format) + " picture of " +
                                  std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels is wider or taller than " +
                                  std::to_string(kMaxBitmapSide));
    }
}

}  // namespace vistrel::metafile
