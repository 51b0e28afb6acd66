#include <windows.h>

#include "app/settings/SettingsFile.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace vistrel::settings {
namespace {

std::string CannotRead(const std::string& path, DWORD error) {
    return path + ": cannot read: " + win32::errorMessage(error);
}

}  // namespace

std::optional<std::string> ReadSettingsOctets(const std::string& path) {
    std::wstring widePath;
    try {
        widePath = win32::toWide(path);
    } catch (const std::exception& error) {
        throw TSettingsError(path + ": cannot read: " + error.what());
    }
    // Others may go on reading and writing it. FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so
    // that it is told apart below instead of failing with "access denied". A pipe's or device's
    // name opens without waiting for the other end; its type tells it apart.
    const win32::UniqueHandle file(::CreateFileW(
        widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw TSettingsError(CannotRead(path, error));
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw TSettingsError(path + ": not a regular file");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            throw TSettingsError(CannotRead(path, ::GetLastError()));
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, count);
        if (text.size() > kMaxSettingsFileSize) {
            throw TSettingsError(path + ": longer than " + std::to_string(kMaxSettingsFileSize) +
                                 " bytes");
        }
    }
    return text;
}

}  // namespace vistrel::settings
