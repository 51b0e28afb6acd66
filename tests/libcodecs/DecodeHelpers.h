#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::codecs::test {

using Bytes = std::vector<std::uint8_t>;
using Opener = std::unique_ptr<RowDecoder> (*)(std::span<const std::uint8_t>);

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgb;  // width * height * 3, top row first
};

std::filesystem::path dataPath(const std::string& relative);
Bytes readFile(const std::filesystem::path& path);

// Opens the file and reads every row.
Picture decodeAll(Opener open, std::span<const std::uint8_t> file);

// Empty when reading after skipRows gives the same rows as reading everything: the second row,
// a row in the middle and the last row are read, the others skipped.
std::string compareSkipping(Opener open, std::span<const std::uint8_t> file);

// RGBA samples flattened onto white with exact rounding.
Bytes flattenOntoWhite(std::span<const std::uint8_t> rgba);

// Empty when the pictures agree within tolerance per sample, else a description of the first
// difference (for test messages).
std::string compare(const Picture& actual, const Picture& expected, int tolerance);

}  // namespace vistrel::codecs::test
