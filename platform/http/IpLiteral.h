#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vistrel::http {

enum class IpFamily { V4, V6 };

// The octets of an address literal in network order: the first 4 for IPv4, all 16 for IPv6.
using IpOctets = std::array<unsigned char, 16>;

// An IPv4 literal ("127.0.0.1") or IPv6 literal ("::1", no brackets, no zone) of the given family
// as the system's inet_pton reads it; nothing for any other text.
std::optional<IpOctets> readIpLiteral(IpFamily family, std::string_view text);

// The system's parser of a literal (inet_pton on Linux, InetPtonA on Windows, which read the same
// forms): IpLiteralLinux.cpp, IpLiteralWindows.cpp. False when literal is none of family's.
bool parseAddress(IpFamily family, const char* literal, IpOctets& octets);

// Either family's literal; nothing when it is neither. The family it was read as comes with it.
struct IpAddress {
    IpFamily family = IpFamily::V4;
    IpOctets octets{};
};
std::optional<IpAddress> readIpAddress(std::string_view text);

// 0.0.0.0 or :: however spelt: every interface's address.
bool isUnspecified(const IpAddress& address);

}  // namespace vistrel::http
