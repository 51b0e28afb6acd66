#pragma once

#include <string_view>

namespace vistrel::text {

// Equal octet for octet, where the ASCII letters A-Z and a-z count as equal and every other octet
// (those of UTF-8 letters beyond ASCII included) must match: as HTTP compares names and tokens,
// and as the watcher compares the folder it is given with the one it holds.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace vistrel::text
