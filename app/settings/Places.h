#pragma once

#include <string>
#include <string_view>

#include "app/settings/Sources.h"

namespace vistrel::settings {

// How this system writes folders and where it keeps a user's cache: PlacesLinux.cpp and
// PlacesWindows.cpp. SettingsFiles and ProcessEnvironment (Sources.h) are theirs too.

// A folder value that needs no base: "/..." on Linux; "X:\..." (or "X:/...") and "\\server\..."
// on Windows.
bool IsAbsoluteFolder(std::string_view text);

// folder ending with the system's separator ("/" on Linux; "\" unless it ends with "\" or "/" on
// Windows).
std::string WithSlash(std::string folder);

// The "vistrel" folder in the user's cache folder, ending with a separator. Throws TSettingsError
// when the environment does not name it.
std::string CacheFolder(const TEnvironment& environment);

// The data-dir key's help text, which names the cache folder.
extern const char kDataDirHelp[];
// The usage text's parts that differ: the toolkit's options after ours (Qt's on Linux, none on
// Windows), the settings files in the order they are read, and what is said of the toolkit's
// options (a whole line, or empty).
extern const char kUsageToolkitOptions[];
extern const char kUsageSettingsFiles[];
extern const char kUsageToolkitHelp[];

// The home folder ("HOME" in the environment). Throws TSettingsError when it is unknown.
std::string Home(const TEnvironment& environment);

}  // namespace vistrel::settings
