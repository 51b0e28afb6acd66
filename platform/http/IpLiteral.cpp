#include "platform/http/IpLiteral.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace vistrel::http {
namespace {

// Longer than any address literal (INET6_ADDRSTRLEN: 46 on Linux, 65 on Windows, the larger
// here): also keeps the copy below small.
constexpr std::size_t kMaxLiteralLength = 65;

}  // namespace

std::optional<IpOctets> readIpLiteral(IpFamily family, std::string_view text) {
    // The system's parser stops at a NUL: "127.0.0.1\0.evil.example" would pass as the address.
    if (text.size() > kMaxLiteralLength || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string literal(text);
    IpOctets octets{};
    if (!parseAddress(family, literal.c_str(), octets)) {
        return std::nullopt;
    }
    return octets;
}

std::optional<IpAddress> readIpAddress(std::string_view text) {
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
        if (const auto octets = readIpLiteral(family, text)) {
            return IpAddress{family, *octets};
        }
    }
    return std::nullopt;
}

bool isUnspecified(const IpAddress& address) {
    return std::all_of(address.octets.begin(), address.octets.end(), [](unsigned char octet) {
        return octet == 0;
    });
}

}  // namespace vistrel::http
