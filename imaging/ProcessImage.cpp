#include "imaging/ProcessImage.h"

#include <cerrno>

#include "imaging/DecoderFactory.h"
#include "imaging/FileAccess.h"
#include "imaging/ImageDetector.h"
#include "imaging/OutputName.h"
#include "imaging/ResourceError.h"
#include "imaging/SaveAsJpeg.h"

namespace vistrel::imaging {
namespace {

bool recognised(std::span<const std::uint8_t> bytes) {
    GraphicKind kind{};
    return DetectGraphicClass(bytes.data(), static_cast<std::int64_t>(bytes.size()), kind);
}

}  // namespace

bool convertImage(const codecs::ByteSource& file, const os::HeldFolder& tempDir,
                  std::string& outputPath, const Clock& clock) {
    GraphicKind kind{};
    // Detection needs only the leading bytes.
    std::uint8_t head[kProbeBytes];
    const auto probed = file.readAt(0, head);
    if (!probed) {
        throwSystemError(errno, "reading the file");
    }
    if (*probed == 0 || !DetectGraphicClass(head, static_cast<std::int64_t>(*probed), kind)) {
        return false;
    }
    const auto picture = openDecoder(kind, file);
    const auto size = outputSize(picture->width(), picture->height());
    if (!size) {
        return false;
    }
    const auto named = clock();
    OutputFile output(tempDir);
    SaveAsJpeg(*picture, *size, output.sink(), [&] {
        return openDecoder(kind, file);
    });
    // A name already taken (two photos in one millisecond) moves on to the next millisecond's.
    outputPath = output.publish([&](unsigned attempt) {
        return outputBaseName(named + std::chrono::milliseconds(attempt)) + ".jpg";
    });
    return true;
}

bool convertImage(const codecs::ByteSource& file, const std::string& tempDir,
                  std::string& outputPath, const Clock& clock) {
    return convertImage(file, openOutputFolder(tempDir), outputPath, clock);
}

bool convertImage(std::span<const std::uint8_t> file, const std::string& tempDir,
                  std::string& outputPath, const Clock& clock) {
    const codecs::MemoryBytes bytes(file);
    return convertImage(bytes, tempDir, outputPath, clock);
}

namespace {

template <typename Folder>
bool processInto(const std::string& path, const Folder& tempDir, std::string& outputPath,
                 const Clock& clock, const PlaceCheck& place) {
    // Only the leading bytes of a file that is no image are ever read.
    const auto file = readSourceFile(path, recognised, {}, place);
    if (!file) {
        return false;
    }
    return convertImage(*file, tempDir, outputPath, clock);
}

}  // namespace

bool ProcessImage(const std::string& path, const std::string& tempDir, std::string& outputPath,
                  const Clock& clock, const PlaceCheck& place) {
    return processInto(path, tempDir, outputPath, clock, place);
}

bool ProcessImage(const std::string& path, const os::HeldFolder& tempDir, std::string& outputPath,
                  const Clock& clock, const PlaceCheck& place) {
    return processInto(path, tempDir, outputPath, clock, place);
}

}  // namespace vistrel::imaging
