// The whole conversion of one file's bytes, as the program runs it: detection, decoding, scaling,
// encoding and publishing into a scratch working folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/FontconfigLeaks.h"
#include "imaging/ImageDetector.h"
#include "imaging/ProcessImage.h"

namespace {

std::string scratchFolder() {
    char pattern[] = "/tmp/fuzz_convert-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::terminate();
    }
    return std::string(pattern) + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = scratchFolder();
    vistrel::imaging::GraphicKind kind{};
    vistrel::imaging::DetectGraphicClass(data, static_cast<std::int64_t>(size), kind);
    std::string output;
    try {
        if (vistrel::imaging::convertImage({data, size}, folder, output)) {
            ::unlink(output.c_str());
        }
    } catch (const std::exception&) {
        // Rejected input: what matters is that it is rejected cleanly.
    }
    return 0;
}
