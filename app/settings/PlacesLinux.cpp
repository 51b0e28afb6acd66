#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/settings/Places.h"

namespace vistrel::settings {

const char kDataDirHelp[] =
    "the folder that holds the working folder temp/ (created when missing);\n"
    "\"cache\" is $XDG_CACHE_HOME/vistrel (default ~/.cache/vistrel),\n"
    "\"~/\" the home folder";
const char kUsageToolkitOptions[] = " [QT OPTION]...";
const char kUsageSettingsFiles[] =
    "/etc/vistrel/vistrel.conf and then in\n"
    "$XDG_CONFIG_HOME/vistrel/vistrel.conf (default ~/.config)";
const char kUsageToolkitHelp[] = "Options with one dash are Qt's.\n";

namespace {

constexpr char kSystemFile[] = "/etc/vistrel/vistrel.conf";

}  // namespace

bool IsAbsoluteFolder(std::string_view text) {
    return text.starts_with('/');
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && value[0] != '\0') {
        return std::string(value);
    }
    if (name == "HOME") {
        // A service may start without HOME; its user's entry still knows the folder.
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
            return std::string(found->pw_dir);
        }
    }
    return std::nullopt;
}

TSettingsFiles SettingsFiles(const TEnvironment& environment) {
    TSettingsFiles files;
    files.system = environment("VISTREL_SYSTEM_CONFIG").value_or(kSystemFile);
    const auto configHome = environment("XDG_CONFIG_HOME");
    files.user = (configHome ? WithSlash(*configHome) : WithSlash(Home(environment)) + ".config/") +
                 "vistrel/vistrel.conf";
    return files;
}

std::string CacheFolder(const TEnvironment& environment) {
    const auto cacheHome = environment("XDG_CACHE_HOME");
    return (cacheHome ? WithSlash(*cacheHome) : WithSlash(Home(environment)) + ".cache/") +
           "vistrel/";
}

}  // namespace vistrel::settings
