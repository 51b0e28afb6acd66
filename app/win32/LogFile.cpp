#include "LogFile.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace vistrel::app {
namespace {

struct TTaskMemRelease {
    void operator()(wchar_t* memory) const { ::CoTaskMemFree(memory); }
};

}  // namespace

std::filesystem::path LogFilePath() {
    wchar_t* found = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &found);
    // Released even on failure, as the call asks.
    const std::unique_ptr<wchar_t, TTaskMemRelease> owned(found);
    if (FAILED(result)) {
        throw std::system_error(static_cast<int>(result), std::system_category(),
                                "no local application data folder");
    }
    const std::filesystem::path folder = std::filesystem::path(owned.get()) / L"Vistrel";
    std::filesystem::create_directories(folder);
    return folder / L"vistrel.log";
}

std::string LogTimestamp() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

}  // namespace vistrel::app
