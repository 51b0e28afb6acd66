// Placeable WMF: open, then play and decode the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/DecodeAll.h"
#include "fuzz/FontconfigLeaks.h"
#include "fuzz/MetafileInBands.h"

namespace {

// Pictures above this size are only opened (header and record chain), not played: a fresh bitmap
// of the largest allowed size per input would leave no time for the records.
constexpr std::uint64_t kFuzzMaxPixels = 512 * 512;
constexpr std::uint8_t kPlaceableKey[] = {0xD7, 0xCD, 0xC6, 0x9A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || !std::equal(kPlaceableKey, kPlaceableKey + 4, data)) {
        return -1;
    }
    return vistrel::fuzz::DecodeAll(&vistrel::fuzz::openMetafileInBands, data, size,
                                    kFuzzMaxPixels);
}
