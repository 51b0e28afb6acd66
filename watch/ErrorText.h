#pragma once

#include <string>

namespace vistrel::watch {

// Removes trailing blanks, line breaks and full stops, so that texts read alike whatever made them.
std::string TrimErrorText(std::string text);

// The system's text for errno value `error`, trimmed.
std::string SystemErrorText(int error);

}  // namespace vistrel::watch
