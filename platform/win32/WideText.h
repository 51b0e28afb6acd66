#pragma once

#include <string>
#include <string_view>

namespace vistrel::win32 {

// Paths and texts are UTF-8 inside the program and UTF-16 at the Win32 API; these convert at that
// border only.

// Throws std::system_error (ERROR_NO_UNICODE_TRANSLATION) for ill-formed UTF-8: such a name
// cannot be any file's on Windows, and a replaced one could name another file.
std::wstring toWide(std::string_view utf8);

// A lone surrogate (which Windows names may hold) becomes U+FFFD.
std::string fromWide(std::wstring_view wide);

// The system's message for a Win32 error code, in UTF-8, without the trailing line break.
std::string errorMessage(unsigned long code);

}  // namespace vistrel::win32
