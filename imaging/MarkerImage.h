#pragma once

#include <string>

#include "platform/os/HeldFolder.h"

namespace vistrel::imaging {

// Writes a white JPEG of width × height at quality 90 as the entry name of folder, through a
// hidden temporary file (".marker-XXXXXX", mode 0600) renamed over it in the folder itself, so
// that nothing at that name is ever written through. Throws std::exception on failure.
void CreateMarkerImage(int width, int height, const os::HeldFolder& folder,
                       const std::string& name);
// The same at path, in the folder that holds it.
void CreateMarkerImage(int width, int height, const std::string& path);

}  // namespace vistrel::imaging
