#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::support {

// Whole files in and out. Each throws when the file cannot be opened or written, so that a wrong
// path fails the test that named it instead of passing on empty content.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);  // the same octets as a string

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vistrel::support
