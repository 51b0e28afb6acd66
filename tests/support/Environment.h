#pragma once

#include <string>

namespace vistrel::support {

// Sets an environment variable of this process, replacing its value. Throws when it cannot.
void setEnvironment(const std::string& name, const std::string& value);

}  // namespace vistrel::support
