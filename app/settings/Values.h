#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings/Settings.h"

namespace vistrel::settings {

// One setting: a settings file's key and, with "--" before it, a command-line option.
struct TKey {
    std::string_view name;
    std::string_view argument;     // what the value is, for the usage text
    std::string_view defaultText;  // the behaviour without it
    std::string_view help;         // lines of at most 72 characters
};

// Every key, in the order the usage text and the settings file list them.
std::span<const TKey> Keys();

bool IsKey(std::string_view name);

// Reads one value of key (which IsKey) into layer; a repeatable key adds to its list there.
// Returns why the value is bad, or nothing when it was taken.
//   port          a decimal number from 1 to 65535
//   listen        an IPv4 or IPv6 address literal
//   data-dir      an absolute folder, "~" or "~/..." (the home folder), or "cache" (the user's
//                 cache folder; see Sources.h)
//   allow-folder  an absolute folder, "~" or "~/..."
//   allow-origin  "http://HOST" or "https://HOST", HOST with an optional ":PORT", no path
//   allow-host    a DNS name or IPv4 address without port (http::isHostName)
std::optional<std::string> SetValue(TSettingsLayer& layer, std::string_view key,
                                    std::string_view value);

// The data-dir value that names the user's cache folder.
inline constexpr std::string_view kCacheDataDir = "cache";

}  // namespace vistrel::settings
