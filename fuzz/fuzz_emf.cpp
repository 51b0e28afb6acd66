// EMF: open, then play and decode the rows.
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
constexpr std::uint8_t kSignature[] = {0x20, 0x45, 0x4D, 0x46};  // " EMF" at byte 40

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 44 || !std::equal(kSignature, kSignature + 4, data + 40)) {
        return -1;
    }
    return vistrel::fuzz::DecodeAll(&vistrel::fuzz::openMetafileInBands, data, size,
                                    kFuzzMaxPixels);
}
