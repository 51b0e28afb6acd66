// The whole conversion of one file's bytes, as the program runs it: detection, decoding, scaling,
// encoding and publishing into a scratch working folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "fuzz/FontconfigLeaks.h"
#include "imaging/ImageDetector.h"
#include "imaging/ProcessImage.h"

namespace {

// A working folder of the fuzzer's own, removed again when the run ends (each output is unlinked
// as soon as it is made, so the folder is empty by then).
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "fuzz_convert-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::terminate();
        }
        path_ = pattern + "/";
    }
    ~ScratchFolder() { ::rmdir(path_.c_str()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    const std::string& folder = scratch.path();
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
