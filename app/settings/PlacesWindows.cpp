#include <windows.h>

// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <memory>

#include "app/settings/Places.h"
#include "platform/win32/WideText.h"

namespace vistrel::settings {

const char kDataDirHelp[] =
    "the folder that holds the working folder temp\\ (created when missing);\n"
    "\"cache\" is %LOCALAPPDATA%\\Vistrel, \"~/\" the user's profile folder";
const char kUsageToolkitOptions[] = "";
const char kUsageSettingsFiles[] =
    "%ProgramData%\\Vistrel\\vistrel.conf and then in\n"
    "%APPDATA%\\Vistrel\\vistrel.conf";
const char kUsageToolkitHelp[] = "";

namespace {

// The names SettingsFiles and CacheFolder ask for, and the known folder each stands for. The
// system's own answer comes first: the variables are only copies a user may have changed.
struct KnownFolder {
    const char* name;
    const KNOWNFOLDERID* id;
};
const std::array<KnownFolder, 4> kKnownFolders{{
    {"HOME", &FOLDERID_Profile},
    {"ProgramData", &FOLDERID_ProgramData},
    {"APPDATA", &FOLDERID_RoamingAppData},
    {"LOCALAPPDATA", &FOLDERID_LocalAppData},
}};

struct TaskMemFree {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

std::optional<std::string> KnownFolderPath(const KNOWNFOLDERID& id) {
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::unique_ptr<wchar_t, TaskMemFree> path(raw);  // freed even when the call failed
    if (FAILED(result) || !path || path.get()[0] == L'\0') {
        return std::nullopt;
    }
    return win32::fromWide(path.get());
}

std::optional<std::string> Variable(const std::string& name) {
    const std::wstring wideName = win32::toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            return std::nullopt;  // unset or empty
        }
        if (length < value.size()) {
            value.resize(length);
            return win32::fromWide(value);
        }
        value.resize(length);  // the size it needs, with its final null
    }
}

std::string Required(const TEnvironment& environment, const std::string& name,
                     const std::string& what) {
    const auto folder = environment(name);
    if (!folder) {
        throw TSettingsError(what + " is unknown (" + name + " is not set)");
    }
    return *folder;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsAbsoluteFolder(std::string_view text) {
    if (text.size() >= 3 && IsDriveLetter(text[0]) && text[1] == ':' && IsSeparator(text[2])) {
        return true;
    }
    // A share (\\server\share) or a path in the system's own namespace (\\?\...).
    return text.size() >= 3 && IsSeparator(text[0]) && IsSeparator(text[1]) &&
           !IsSeparator(text[2]);
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || !IsSeparator(folder.back())) {
        folder += '\\';
    }
    return folder;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
    for (const KnownFolder& known : kKnownFolders) {
        if (name == known.name) {
            if (auto path = KnownFolderPath(*known.id)) {
                return path;
            }
        }
    }
    return Variable(name);
}

TSettingsFiles SettingsFiles(const TEnvironment& environment) {
    TSettingsFiles files;
    const auto system = environment("VISTREL_SYSTEM_CONFIG");
    files.system =
        system ? *system
               : WithSlash(Required(environment, "ProgramData", "the program data folder")) +
                     "Vistrel\\vistrel.conf";
    // Every user may make folders and files in ProgramData; a test's own file is its user's.
    files.systemAdministered = !system;
    files.user = WithSlash(Required(environment, "APPDATA", "the application data folder")) +
                 "Vistrel\\vistrel.conf";
    return files;
}

std::string CacheFolder(const TEnvironment& environment) {
    return WithSlash(Required(environment, "LOCALAPPDATA", "the local application data folder")) +
           "Vistrel\\";
}

}  // namespace vistrel::settings
