#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/settings/Settings.h"

namespace vistrel::settings {

// Reads an environment variable: nothing when it is unset or empty. Tests hand in their own.
using TEnvironment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment. Linux: HOME falls back to the user's entry in the password database.
// Windows: HOME, ProgramData, APPDATA and LOCALAPPDATA are the user's known folders (the profile,
// the machine's program data, the roaming and the local application data), read from the system.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// Where the settings files are.
// Linux: VISTREL_SYSTEM_CONFIG, else /etc/vistrel/vistrel.conf; then
// $XDG_CONFIG_HOME/vistrel/vistrel.conf, XDG_CONFIG_HOME default ~/.config.
// Windows: VISTREL_SYSTEM_CONFIG, else %ProgramData%\Vistrel\vistrel.conf; then
// %APPDATA%\Vistrel\vistrel.conf.
struct TSettingsFiles {
    std::string system;
    std::string user;
    // The system file lies where every user may create files and folders (Windows' ProgramData):
    // it is read only when it and its folder are the machine's administration's alone.
    bool systemAdministered = false;
};

// VISTREL_SYSTEM_CONFIG is for the tests only: they must not depend on the machine's own file.
// Throws TSettingsError when the environment does not name the user's folder.
TSettingsFiles SettingsFiles(const TEnvironment& environment);

// Per key: the defaults, then the system file, then the user's file, then the command line.
// Throws TSettingsError from a file that cannot be read or is malformed.
TSettings LoadSettings(const TSettingsFiles& files, const TSettingsLayer& commandLine);

// A folder value with "~" and "~/" expanded against HOME; others as they are. Throws
// TSettingsError when the home folder is unknown.
std::string ExpandHome(const std::string& folder, const TEnvironment& environment);

// The folder that holds temp/, ending with a separator: the executable's folder without data-dir,
// the user's cache folder for "cache" (Linux: $XDG_CACHE_HOME/vistrel, default ~/.cache/vistrel;
// Windows: %LOCALAPPDATA%\Vistrel).
std::string DataFolder(const TSettings& settings, const std::string& executableFolder,
                       const TEnvironment& environment);

// The one line the program writes at its start: every setting in force, the data folder resolved.
std::string DescribeSettings(const TSettings& settings, const std::string& dataFolder);

}  // namespace vistrel::settings
