#include "platform/http/OriginPolicy.h"

#include <algorithm>
#include <utility>

namespace vistrel::http {
namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The port of an authority, "" when it names none; an IPv6 address's colons are in brackets.
std::size_t portColon(std::string_view authority) {
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket > colon)) {
        return std::string_view::npos;
    }
    return colon;
}

bool isDefaultPort(std::string_view scheme, std::string_view port) {
    while (port.size() > 1 && port.front() == '0') {
        port.remove_prefix(1);
    }
    return (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
}

// Sec-Fetch-Site says the request comes from a page of another origin: "cross-site",
// "same-site", or a value no browser sends today, which counts as the former.
bool fromAnotherSite(const Request& request) {
    const Header* site = request.find("Sec-Fetch-Site");
    if (site == nullptr) {
        return false;
    }
    return site->cut || !(equalsIgnoringCase(site->value, "none") ||
                          equalsIgnoringCase(site->value, "same-origin"));
}

// The origin a Referer shows: empty without one, or when it was cut before its origin ended.
std::string_view refererOrigin(const Request& request) {
    const Header* referer = request.find("Referer");
    if (referer == nullptr) {
        return {};
    }
    const std::string_view origin = originOfUrl(referer->value);
    if (referer->cut && origin.size() == referer->value.size()) {
        return {};
    }
    return origin;
}

}  // namespace

std::string normalOrigin(std::string_view origin) {
    std::string text = lowerAscii(origin);
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos) {
        return text;
    }
    const std::string scheme = text.substr(0, separator);
    const std::size_t colon = portColon(std::string_view(text).substr(separator + 3));
    if (colon != std::string_view::npos &&
        isDefaultPort(scheme, std::string_view(text).substr(separator + 3 + colon + 1))) {
        text.resize(separator + 3 + colon);
    }
    return text;
}

std::string_view originOfUrl(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) {
        return {};
    }
    const std::size_t end = url.find_first_of("/?#", separator + 3);
    const std::string_view origin = url.substr(0, end);
    if (origin.size() == separator + 3 || origin.find('@') != std::string_view::npos) {
        return {};
    }
    return origin;
}

OriginPolicy::OriginPolicy(std::vector<std::string> allowed) {
    for (const std::string& origin : allowed) {
        allowed_.push_back(normalOrigin(origin));
    }
}

bool OriginPolicy::allows(std::string_view origin) const {
    const std::string normal = normalOrigin(origin);
    return std::find(allowed_.begin(), allowed_.end(), normal) != allowed_.end();
}

OriginPolicy::Verdict OriginPolicy::judge(const Request& request) const {
    if (allowed_.empty()) {
        return {false, "*", false};
    }
    if (const Header* origin = request.find("Origin")) {
        if (!origin->cut && allows(origin->value)) {
            return {false, origin->value, true};
        }
        return {true, {}, true};
    }
    // Browsers send fetch metadata only to trustworthy addresses (https, loopback): a request to
    // a name or a LAN address over plain HTTP from any page (an <img>, a navigation) may carry
    // none of it. Then only a Referer of an allowed origin tells the allowed page from the others.
    // An <img> or a link on another site's page is served only for the same reason.
    if (request.find("Sec-Fetch-Site") == nullptr || fromAnotherSite(request)) {
        const std::string_view origin = refererOrigin(request);
        if (origin.empty() || !allows(origin)) {
            return {true, {}, true};
        }
    }
    return {false, {}, true};
}

}  // namespace vistrel::http
