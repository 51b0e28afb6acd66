#include "app/settings/Values.h"

#include <array>

#include "app/settings/Places.h"
#include "platform/http/HostPolicy.h"
#include "platform/http/IpLiteral.h"

namespace vistrel::settings {
namespace {

// Not constexpr: the data-dir help names the platform's cache folder (Places.h), a constant of
// another file.
const std::array<TKey, 6> kKeys{{
    {"port", "N", "56789", "the TCP port the web page connects to (1-65535)"},
    {"listen", "ADDRESS", "0.0.0.0",
     "the IPv4 or IPv6 address to listen on; 127.0.0.1 serves this machine only"},
    {"data-dir", "DIR",
     VISTREL_DEFAULT_DATA_DIR[0] == '\0' ? "the executable's folder" : VISTREL_DEFAULT_DATA_DIR,
     kDataDirHelp},
    {"allow-folder", "DIR", "every folder",
     "repeatable: \"/start\" only on these folders and below them;\n"
     "other folders answer 403"},
    {"allow-origin", "ORIGIN", "every origin (*)",
     "repeatable: only pages from these origins\n"
     "(e.g. https://camera.example.org) may read the answers;\n"
     "requests from other origins answer 403; so do requests that a\n"
     "browser marks as cross-site unless their Referer shows such an origin"},
    {"allow-host", "NAME", "addresses and localhost once any limit is set",
     "repeatable: a host name (no port) the page may reach Vistrel by;\n"
     "once listen, allow-folder, allow-origin or allow-host is set, a\n"
     "request whose Host is not an IP address, localhost or one of these\n"
     "answers 403"},
}};

bool IsDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::optional<std::uint16_t> ReadPort(std::string_view text) {
    // Longer than any port even with leading zeros kept short: bounds the arithmetic below.
    if (!IsDigits(text) || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool IsAddressLiteral(const std::string& text) {
    return http::readIpAddress(text).has_value();
}

bool IsHomeRelative(std::string_view text) {
    return text == "~" || text.starts_with("~/");
}

bool IsFolder(std::string_view text) {
    return IsAbsoluteFolder(text) || IsHomeRelative(text);
}

bool IsOrigin(std::string_view text) {
    std::string_view host;
    if (text.starts_with("http://")) {
        host = text.substr(7);
    } else if (text.starts_with("https://")) {
        host = text.substr(8);
    } else {
        return false;
    }
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        const auto octet = static_cast<unsigned char>(c);
        if (octet <= 0x20 || octet >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@') {
            return false;
        }
    }
    return true;
}

void Append(std::optional<std::vector<std::string>>& list, std::string_view value) {
    if (!list) {
        list.emplace();
    }
    list->emplace_back(value);
}

}  // namespace

std::span<const TKey> Keys() {
    return kKeys;
}

bool IsKey(std::string_view name) {
    for (const TKey& key : kKeys) {
        if (key.name == name) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> SetValue(TSettingsLayer& layer, std::string_view key,
                                    std::string_view value) {
    if (key == "port") {
        const auto port = ReadPort(value);
        if (!port) {
            return "a port is a number from 1 to 65535";
        }
        layer.port = *port;
    } else if (key == "listen") {
        const std::string text(value);
        if (!IsAddressLiteral(text)) {
            return "an IPv4 or IPv6 address such as 127.0.0.1 or ::1 is needed";
        }
        layer.listen = text;
    } else if (key == "data-dir") {
        if (value != kCacheDataDir && !IsFolder(value)) {
            return "an absolute folder, ~/... or \"cache\" is needed";
        }
        layer.dataDir = std::string(value);
    } else if (key == "allow-folder") {
        if (!IsFolder(value)) {
            return "an absolute folder or ~/... is needed";
        }
        Append(layer.allowFolders, value);
    } else if (key == "allow-origin") {
        if (!IsOrigin(value)) {
            return "an origin such as https://camera.example.org (no path) is needed";
        }
        Append(layer.allowOrigins, value);
    } else if (key == "allow-host") {
        if (!http::isHostName(value)) {
            return "a host name such as camera.example.org is needed, without port (any port is "
                   "allowed)";
        }
        Append(layer.allowHosts, value);
    } else {
        return "unknown key";
    }
    return std::nullopt;
}

}  // namespace vistrel::settings
