#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/UniqueHandle.h"

namespace vistrel::win32 {

// CreateFileW on a UTF-8 path. A path that is not UTF-8 names no file: the result is empty and
// GetLastError() says ERROR_NO_UNICODE_TRANSLATION.
UniqueHandle openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags);

// Where an open file or folder really is, every link and junction resolved, in the form folders
// are written in ("C:\dir\file", "\\server\share\file"), without the "\\?\" the system
// puts in front; nothing when the system cannot name it (RealPath.cpp).
std::optional<std::string> realPathOf(HANDLE file);

// Every kind of sharing: asking about a file must not get in the way of its writer or reader.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The errno value that stands for a Win32 error where the program tells shortages of the system
// (disk full, no memory, too many open files) from other failures; EIO for any other.
int errnoOf(DWORD error);

}  // namespace vistrel::win32

namespace vistrel::win32 {

// Creates a new file folder + prefix + six letters or digits (folder ends with a separator),
// never opening one that is there, for writing and deleting by this handle alone, as mkostemp
// does on Linux. Sets path to its name. Empty, with GetLastError() set, when it cannot.
UniqueHandle createTemporaryFile(const std::string& folder, const std::string& prefix,
                                 std::string& path);

}  // namespace vistrel::win32
