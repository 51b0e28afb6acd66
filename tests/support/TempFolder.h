#pragma once

#include <string>
#include <string_view>

namespace vistrel::support {

// Makes a new, empty folder under the system's folder for temporary files, named prefix and a
// random tail, and returns its path (without a trailing separator). Throws when it cannot.
std::string makeTempFolder(std::string_view prefix);

}  // namespace vistrel::support
