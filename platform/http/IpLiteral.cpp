#include "platform/http/IpLiteral.h"

#include <algorithm>

namespace vistrel::http {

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
