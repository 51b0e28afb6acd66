#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/settings/Settings.h"

namespace vistrel::settings {

// Reads an environment variable: nothing when it is unset or empty. Tests hand in their own.
using TEnvironment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment; HOME falls back to the user's entry in the password database.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// Where the settings files are.
struct TSettingsFiles {
    std::string system;  // VISTREL_SYSTEM_CONFIG, else /etc/vistrel/vistrel.conf
    std::string user;    // $XDG_CONFIG_HOME/vistrel/vistrel.conf, XDG_CONFIG_HOME default ~/.config
};

// VISTREL_SYSTEM_CONFIG is for the tests only: they must not depend on the machine's own file.
TSettingsFiles SettingsFiles(const TEnvironment& environment);

// Per key: the defaults, then the system file, then the user's file, then the command line.
// Throws TSettingsError from a file that cannot be read or is malformed.
TSettings LoadSettings(const TSettingsFiles& files, const TSettingsLayer& commandLine);

// A folder value with "~" and "~/" expanded against HOME; others as they are. Throws
// TSettingsError when the home folder is unknown.
std::string ExpandHome(const std::string& folder, const TEnvironment& environment);

// The folder that holds temp/, ending with "/": the executable's folder without data-dir, the
// user's cache folder for "cache" ($XDG_CACHE_HOME/vistrel, default ~/.cache/vistrel).
std::string DataFolder(const TSettings& settings, const std::string& executableFolder,
                       const TEnvironment& environment);

// The one line the program writes at its start: every setting in force, the data folder resolved.
std::string DescribeSettings(const TSettings& settings, const std::string& dataFolder);

}  // namespace vistrel::settings
