#pragma once

#include <string>

namespace vistrel::app {

// An error message as the standard error box shows it: "." appended when the code of its last
// character is above that of "." (UTF-8; every non-ASCII character counts as above).
std::string StandardErrorText(std::string message);

}  // namespace vistrel::app
