#include <windows.h>

#include <system_error>

#include "app/settings/SettingsFile.h"
#include "platform/win32/OpenFile.h"
#include "platform/win32/Security.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace vistrel::settings {
namespace {

std::string CannotRead(const std::string& path, DWORD error) {
    return path + ": cannot read: " + win32::errorMessage(error);
}

// Throws unless the object is the machine's administration's alone; what names it in the message.
void CheckAdministered(HANDLE object, const std::string& path, const std::string& what) {
    std::optional<std::string> problem;
    try {
        const win32::Security security = win32::securityOf(object);
        problem = win32::notAdministrationsAlone(security.owner, security.acl);
    } catch (const std::system_error& error) {
        problem = "cannot be checked (" + win32::errorMessage(error.code().value()) + ")";
    }
    if (problem) {
        throw TSettingsError(path + ": not read: " + what + " " + *problem +
                             "; the machine's settings are read only when LocalSystem, the "
                             "Administrators or TrustedInstaller own them and nobody else may "
                             "change them");
    }
}

// The folder that holds path, as itself: a junction put in its place is checked, not its target.
void CheckAdministeredFolder(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator);
    const win32::UniqueHandle handle =
        win32::openFile(folder, READ_CONTROL, win32::kShareAll, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) {
        throw TSettingsError(CannotRead(folder, ::GetLastError()));
    }
    CheckAdministered(handle.get(), path, "its folder");
}

}  // namespace

std::optional<std::string> ReadSettingsOctets(const std::string& path, bool administered) {
    std::wstring widePath;
    try {
        widePath = win32::toWide(path);
    } catch (const std::exception& error) {
        throw TSettingsError(path + ": cannot read: " + error.what());
    }
    // READ_CONTROL: its owner and access list are asked through this very handle. Others may go on
    // reading and writing it. FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so
    // that it is told apart below instead of failing with "access denied". A pipe's or device's
    // name opens without waiting for the other end; its type tells it apart.
    const win32::UniqueHandle file(
        ::CreateFileW(widePath.c_str(), GENERIC_READ | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    if (administered) {
        CheckAdministered(file.get(), path, "the file");
        CheckAdministeredFolder(path);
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
