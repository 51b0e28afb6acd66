#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vistrel::app {

// How a folder named by outside text would be reached, told by the text alone, before any call
// that could touch it.
enum class TPathForm {
    Local,          // a folder of this machine (or a relative name)
    Network,        // "\\server\share\...": opening it sends the user's credentials to the server
    Device,         // "\\.\", "\\?\", "\??\", a device's name (NUL, COM1, ...) or a stream ("x:y")
    DriveRelative,  // "C:folder": below a drive's current folder, which the program does not set
};

// The form of path as Windows reads it, "/" and "\" alike. Plain C++, so that the rules are
// tested on every system.
TPathForm WindowsPathForm(std::string_view path);

// The server and share of a Network path as written; nothing when the text names no share.
struct TShareName {
    std::string server;
    std::string share;
};
std::optional<TShareName> WindowsShareOf(std::string_view path);

// The form of path on this system: always Local on Linux, where every text is a file name
// (AllowedFoldersLinux.cpp); WindowsPathForm on Windows.
TPathForm PathFormOf(std::string_view path);

}  // namespace vistrel::app
