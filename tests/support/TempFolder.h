#pragma once

#include <filesystem>
#include <string>

namespace vistrel::support {

// Makes a new, empty folder named prefix-XXXXXXXX in the system's temporary folder, as mkdtemp
// does on every system; the caller removes it. Throws when none can be made.
std::filesystem::path makeTempFolder(const std::string& prefix);

}  // namespace vistrel::support
