#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/Picture.h"

namespace vistrel::testing {

support::Picture decodeJpegFile(
    const std::filesystem::path& path);  // through the program's JPEG decoder

// A JPEG made with libjpeg: RGB or grey (components 1) samples from pixel(x, y).
using PixelFunction = std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>;
std::vector<std::uint8_t> encodeJpeg(std::uint32_t width, std::uint32_t height,
                                     const PixelFunction& pixel, int components = 3);
// Adobe-style inverted CMYK samples, stored as YCCK.
std::vector<std::uint8_t> encodeYcckJpeg(std::uint32_t width, std::uint32_t height,
                                         std::array<std::uint8_t, 4> invertedCmyk);

// The markers of a JPEG file up to its first scan, and the number of scans.
struct JpegSegment {
    std::uint8_t marker;
    std::vector<std::uint8_t> payload;  // without the length field
};
std::vector<JpegSegment> jpegSegments(std::span<const std::uint8_t> file);

// A fresh folder, removed with its contents afterwards. path() ends with "/".
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::vector<std::string> entries() const;  // names, hidden ones included, sorted

  private:
    std::string path_;
};

}  // namespace vistrel::testing
