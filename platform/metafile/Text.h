#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vistrel::metafile {

// 8-bit text of the Western ANSI code page (1252, a superset of Latin-1 in the printable range).
std::string windows1252ToUtf8(std::span<const std::uint8_t> text);

// UTF-16LE text; unpaired surrogates become U+FFFD.
std::string utf16LeToUtf8(std::span<const std::uint8_t> text);

}  // namespace vistrel::metafile
