#pragma once

#include <string>

namespace vistrel::imaging {

// Writes a white JPEG of width × height at quality 90 to path, through a hidden temporary file
// (".marker-XXXXXX", mode 0600) renamed over it, so that nothing at path is ever written through.
// Throws std::exception on failure.
void CreateMarkerImage(int width, int height, const std::string& path);

}  // namespace vistrel::imaging
