#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/metafile/Image.h"

namespace vistrel::metafile {

// Decodes a device-independent bitmap: info is the bitmap header with its colour table, bits the
// pixel rows. Colour tables shorter than the header implies are read as far as info goes; missing
// entries are black. Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel are decoded (16 and 32 also
// with bit-field masks); other compressions, and colour tables of palette indices, give nullopt so
// that the caller skips the record. Malformed or truncated bitmaps and bitmaps over the size limits
// raise DecodeError. pixelBudget is the number of bitmap pixels the file may still decode; it is
// reduced by this bitmap's pixels.
std::optional<Image> decodeDib(std::span<const std::uint8_t> info,
                               std::span<const std::uint8_t> bits, bool paletteIndices,
                               std::uint64_t& pixelBudget);

// A packed bitmap: header, colour table and bits in one run of bytes. Colour tables shorter than
// the header implies are accepted when the bits fill the rest.
std::optional<Image> decodePackedDib(std::span<const std::uint8_t> packed, bool paletteIndices,
                                     std::uint64_t& pixelBudget);

}  // namespace vistrel::metafile
