#pragma once

#include <string>
#include <string_view>

namespace vistrel::http {

// Percent-decodes text (UTF-8) and reads the resulting octets as UTF-8.
//
// The text is taken as UTF-16 code units. A unit other than "%" gives its low eight bits as one
// octet. "%u" (or "%U") takes the next four units, or as many as remain, and "%" otherwise the
// next two; if they read as a hexadecimal number (after trailing blanks and control characters
// are dropped, one or more hexadecimal digits and nothing else) they give one UTF-16 unit encoded
// as UTF-8 on its own (a surrogate half gives U+FFFD) or one octet. An escape that does not read
// adds nothing; decoding goes on after the units it spans. The octets are finally read as UTF-8,
// an ill-formed sequence giving U+FFFD.
std::string urlDecode(std::string_view text);

}  // namespace vistrel::http
