#pragma once

// The metafile opener of the WMF and EMF fuzzers: bands far smaller than the converter's, so that
// the fuzzers' small pictures are drawn in bands too (and fall back to the whole picture).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Metafile.h"

namespace vistrel::fuzz {

inline std::unique_ptr<codecs::RowDecoder> openMetafileInBands(std::span<const std::uint8_t> file) {
    constexpr std::size_t kFuzzBandBytes = 64 * 1024;
    return metafile::openMetafile(file, kFuzzBandBytes);
}

}  // namespace vistrel::fuzz
