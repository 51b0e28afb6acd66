#include "app/settings/Sources.h"

#include <vector>

#include "Version.h"
#include "app/settings/Places.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/Values.h"

namespace vistrel::settings {
namespace {

std::string ListText(const std::vector<std::string>& values, const std::string& none) {
    if (values.empty()) {
        return none;
    }
    // Quoted: a folder may hold blanks and commas.
    std::string text;
    for (const std::string& value : values) {
        text.append(text.empty() ? "\"" : " \"").append(value).append("\"");
    }
    return text;
}

// Without a limit every Host is served; with one, addresses and localhost always are.
std::string HostsText(const TSettings& settings) {
    if (!AnyLimit(settings)) {
        return "(any)";
    }
    std::string text = "(addresses, localhost)";
    if (!settings.allowHosts.empty()) {
        text.append(" ").append(ListText(settings.allowHosts, ""));
    }
    return text;
}

}  // namespace

std::string Home(const TEnvironment& environment) {
    const auto home = environment("HOME");
    if (!home) {
        throw TSettingsError("the home folder is unknown (HOME is not set)");
    }
    return *home;
}

TSettings LoadSettings(const TSettingsFiles& files, const TSettingsLayer& commandLine) {
    TSettings settings;
    Apply(ReadSettingsFile(files.system, files.systemAdministered), settings);
    Apply(ReadSettingsFile(files.user), settings);
    Apply(commandLine, settings);
    return settings;
}

std::string ExpandHome(const std::string& folder, const TEnvironment& environment) {
    if (folder == "~") {
        return Home(environment);
    }
    if (folder.starts_with("~/")) {
        return WithSlash(Home(environment)) + folder.substr(2);
    }
    return folder;
}

std::string DataFolder(const TSettings& settings, const std::string& executableFolder,
                       const TEnvironment& environment) {
    if (settings.dataDir.empty()) {
        return WithSlash(executableFolder);
    }
    if (settings.dataDir == kCacheDataDir) {
        return CacheFolder(environment);
    }
    return WithSlash(ExpandHome(settings.dataDir, environment));
}

std::string DescribeSettings(const TSettings& settings, const std::string& dataFolder) {
    return "Vistrel " VISTREL_VERSION ": port " + std::to_string(settings.port) + ", listen " +
           settings.listen + ", data-dir " + dataFolder + ", allow-folder " +
           ListText(settings.allowFolders, "(any)") + ", allow-origin " +
           ListText(settings.allowOrigins, "(any)") + ", allow-host " + HostsText(settings);
}

}  // namespace vistrel::settings
