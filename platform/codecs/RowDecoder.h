#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vistrel::codecs {

// Limits shared by every decoder of outside input, checked right after a header is read and
// before any allocation that depends on it.
inline constexpr std::uint64_t kMaxPixels = 250'000'000;  // decompression bombs

// A file that a decoder rejects: corrupt, truncated, an unsupported variant or over a limit.
class DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A decoded picture delivered as rows of 8-bit RGB, top to bottom, already flattened onto white.
// The size is known once the decoder has been created (its header has been read), so a caller can
// refuse a picture before any pixel is decoded. Rows are consumed in order; skipRows lets formats
// that can seek (uncompressed BMP and TIFF strips) avoid decoding rows nobody samples. A caller
// consumes all height() rows, read or skipped: some formats check what follows the pixels (PNG's
// chunks after the image data) only once the last row has been passed, and a decoder that has to
// walk its data anyway checks as much when the last row is skipped as when it is read.
class RowDecoder {
  public:
    virtual ~RowDecoder() = default;
    RowDecoder() = default;
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;

    // True when skipping rows costs well under half of decoding them, though still walking
    // through all the data before them (sequential JPEG): a second decoder of the same file can
    // then skip to the lower part of the picture and decode it on another core.
    virtual bool splittable() const { return false; }

    // Writes the next row, width() * 3 bytes, into rgb (which has at least that size).
    virtual void readRow(std::span<std::uint8_t> rgb) = 0;

    // Moves past the next count rows. The default decodes and drops them.
    virtual void skipRows(std::uint32_t count) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width()) * 3);
        for (std::uint32_t i = 0; i < count; ++i) {
            readRow(scratch);
        }
    }
};

// Throws DecodeError when width × height exceeds kMaxPixels or either is 0.
inline void checkPictureSize(std::uint64_t width, std::uint64_t height, const char* format) {
    if (width == 0 || height == 0) {
        throw DecodeError(std::string(format) + ": picture has no pixels");
    }
    if (width * height > kMaxPixels) {
        throw DecodeError(std::string(format) + ": picture of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels exceeds the limit of " +
                          std::to_string(kMaxPixels) + " pixels");
    }
}

}  // namespace vistrel::codecs
