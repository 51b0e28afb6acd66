#pragma once

#include <exception>
#include <string>

namespace vistrel::watch {

// Removes trailing blanks, line breaks and full stops, so that texts read alike whatever made them.
std::string TrimErrorText(std::string text);

// The system's text for errno value `error`, trimmed.
std::string SystemErrorText(int error);

// The errno value behind a failure caught as an exception: a std::system_error's own, ENOMEM for
// memory, 0 when it carries none. Never errno itself, which may stem from any later call.
int ErrorCodeOf(const std::exception& failure);

}  // namespace vistrel::watch
