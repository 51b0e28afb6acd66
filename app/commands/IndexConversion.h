#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vistrel::commands {

// The "index" text as a signed 32-bit number, or nothing when it is not one: leading blanks
// (space only), one optional "-" or "+", then decimal digits within -2147483648..2147483647, or
// "$", "x", "X", "0x" or "0X" and one or more hexadecimal digits whose value fits in 32 bits,
// taken as a two's-complement pattern and negated (wrapping) after a "-". The whole text must be
// used: "$FFFFFFFF" is -1, "-$FFFFFFFF" is 1, "-$80000000" is -2147483648, " 1 " is nothing.
std::optional<std::int32_t> ConvertIndex(std::string_view text);

}  // namespace vistrel::commands
