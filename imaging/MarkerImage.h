#pragma once

#include <string>

namespace vistrel::imaging {

// Writes a white JPEG of width × height at quality 90 to path, creating or replacing the file.
// Throws std::exception on failure.
void CreateMarkerImage(int width, int height, const std::string& path);

}  // namespace vistrel::imaging
