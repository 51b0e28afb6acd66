#include "platform/os/RealPath.h"

#include "platform/win32/OpenFile.h"
#include "platform/win32/WideText.h"

namespace vistrel::win32 {

std::optional<std::string> realPathOf(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(length);  // too small: length is the size needed
    }
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name = L"\\\\" + name.substr(8);
    } else if (name.starts_with(L"\\\\?\\")) {
        name = name.substr(4);
    }
    return fromWide(name);
}

}  // namespace vistrel::win32

namespace vistrel::os {

std::optional<std::string> realFolderPath(const std::string& path) {
    const win32::UniqueHandle folder = win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll,
                                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!folder || ::GetFileInformationByHandle(folder.get(), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return win32::realPathOf(folder.get());
}

}  // namespace vistrel::os
