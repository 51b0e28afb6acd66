#pragma once

#include <string>
#include <string_view>

namespace vistrel::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads octets as UTF-8. Each maximal ill-formed subpart (as Unicode recommends) gives one
// U+FFFD, so any octets decode to something and nothing is skipped silently.
std::u32string decodeUtf8(std::string_view octets);

// Appends the UTF-8 octets of one code point; a surrogate or a value beyond U+10FFFF gives U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// The octets re-encoded as well-formed UTF-8 (ill-formed parts replaced as decodeUtf8 does).
std::string toValidUtf8(std::string_view octets);

}  // namespace vistrel::text
