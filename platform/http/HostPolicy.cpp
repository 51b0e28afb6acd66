#include "platform/http/HostPolicy.h"

#include <algorithm>
#include <utility>

#include "platform/http/IpLiteral.h"

namespace vistrel::http {
namespace {

// The longest DNS name, in its dotted form without the final dot.
constexpr std::size_t kMaxHostName = 253;

bool isPort(std::string_view text) {
    // RFC 3986 allows an empty port; no port has more than five digits.
    return text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

bool isAddress(IpFamily family, std::string_view text) {
    return readIpLiteral(family, text).has_value();
}

std::string_view withoutFinalDot(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

bool isHostName(std::string_view text) {
    const std::string_view name = withoutFinalDot(text);
    if (name.empty() || name.size() > kMaxHostName || name.front() == '.' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

HostPolicy::HostPolicy(std::optional<std::vector<std::string>> allowed)
    : allowed_(std::move(allowed)) {}

bool HostPolicy::allows(const Request& request) const {
    if (!allowed_) {
        return true;
    }
    const Header* host = request.find("Host");
    return host != nullptr && !host->cut && allowsHost(host->value);
}

bool HostPolicy::allowsHost(std::string_view host) const {
    if (!allowed_) {
        return true;
    }
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        return isAddress(IpFamily::V6, host.substr(1, close - 1)) &&
               (rest.empty() || (rest.front() == ':' && isPort(rest.substr(1))));
    }
    std::string_view name = host;
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) {
            return false;  // a second colon too: an IPv6 address without brackets, or worse
        }
        name = host.substr(0, colon);
    }
    if (isAddress(IpFamily::V4, name)) {
        return true;
    }
    if (!isHostName(name)) {
        return false;
    }
    name = withoutFinalDot(name);
    if (equalsIgnoringCase(name, "localhost") || endsWithIgnoringCase(name, ".localhost")) {
        return true;
    }
    return std::any_of(allowed_->begin(), allowed_->end(), [name](const std::string& allowed) {
        return equalsIgnoringCase(withoutFinalDot(allowed), name);
    });
}

}  // namespace vistrel::http
