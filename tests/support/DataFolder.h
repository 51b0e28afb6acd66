#pragma once

#include <filesystem>
#include <string>

namespace vistrel::support {

// The project's source folder, for tests that check files shipped beside the code.
std::filesystem::path sourceDir();

// tests/data, where the sample files are.
std::filesystem::path dataDir();

// A file or folder under tests/data.
std::filesystem::path dataPath(const std::string& relative);

}  // namespace vistrel::support
