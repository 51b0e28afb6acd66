#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings/Settings.h"

namespace vistrel::settings {

// Longest settings file read; anything longer is not a settings file.
inline constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// A settings file's text: one "key = value" a line (blanks around both go), the keys of Values.h;
// blank lines and lines whose first non-blank is "#" are skipped, and so is a UTF-8 byte-order
// mark at the start. fileName only names the file in errors. Throws TSettingsError naming the file
// and line of the first malformed line.
TSettingsLayer ParseSettingsText(std::string_view text, const std::string& fileName);

// The octets of the file at path; nothing when there is none. Throws TSettingsError when it cannot
// be read, is not a regular file (a FIFO, a device, a folder: opening one never waits for a writer)
// or is longer than kMaxSettingsFileSize. administered (Windows only, where the machine's file lies
// in a folder every user may write): also when the file or its folder belongs to another than
// LocalSystem, the Administrators or TrustedInstaller, or someone else may change either. Per
// platform: SettingsFileLinux.cpp, SettingsFileWindows.cpp.
std::optional<std::string> ReadSettingsOctets(const std::string& path, bool administered = false);

// The file at path; an empty layer when there is none. Throws TSettingsError when it cannot be
// read, is not a regular file (a FIFO, a device, a folder), is malformed, or is not administered
// as asked (ReadSettingsOctets).
TSettingsLayer ReadSettingsFile(const std::string& path, bool administered = false);

}  // namespace vistrel::settings
