#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vistrel::os {

// Paths are UTF-8 strings inside the program; std::filesystem::path is built from them and read
// back through these two only. On Linux the octets pass as they are (a name need not be UTF-8
// there). On Windows a path made straight from a std::string is decoded with the C library's
// locale, byte by byte, which turns every name outside ASCII into another name: these go through
// UTF-16 instead, and throw std::system_error for text that is not UTF-8.
std::filesystem::path utf8Path(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace vistrel::os
