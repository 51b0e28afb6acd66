#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/Picture.h"

namespace vistrel::codecs::test {

using Bytes = std::vector<std::uint8_t>;

// Empty when reading after skipRows gives the same rows as reading everything: the second row,
// a row in the middle and the last row are read, the others skipped.
std::string compareSkipping(support::Opener open, std::span<const std::uint8_t> file);

}  // namespace vistrel::codecs::test
