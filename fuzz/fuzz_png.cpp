// Decodes one PNG file whole, as the converter does.
#include <cstddef>
#include <cstdint>

#include "fuzz/DecodeAll.h"
#include "platform/codecs/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vistrel::fuzz::DecodeAll(&vistrel::codecs::openPng, data, size);
}
