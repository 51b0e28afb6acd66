#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tests/support/Picture.h"

// PNG files read and written with libpng directly, independent of the program's own decoder.
namespace vistrel::support {

struct RgbaSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // as stored, alpha not applied
};
RgbaSamples readPngRgba(const std::filesystem::path& path);

// A reference PNG, its alpha blended onto white or dropped.
enum class Alpha { flatten, ignore };
Picture readPng(const std::filesystem::path& path, Alpha alpha = Alpha::flatten);

// A PNG of 1 (grey), 3 (RGB) or 4 (RGBA) samples a pixel, rows top to bottom.
std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height, int channels,
                                    std::span<const std::uint8_t> samples);

}  // namespace vistrel::support
