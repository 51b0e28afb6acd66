#include "platform/http/UrlDecode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text/Utf8.h"

namespace vistrel::http {

namespace {

std::u16string toUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (const char32_t codePoint : text::decodeUtf8(text)) {
        if (codePoint >= 0x10000) {
            const char32_t offset = codePoint - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return units;
}

std::optional<std::uint32_t> hexValue(std::u16string_view digits) {
    while (!digits.empty() && digits.back() <= u' ') {
        digits.remove_suffix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char16_t unit : digits) {
        std::uint32_t digit = 0;
        if (unit >= u'0' && unit <= u'9') {
            digit = unit - u'0';
        } else if (unit >= u'a' && unit <= u'f') {
            digit = unit - u'a' + 10;
        } else if (unit >= u'A' && unit <= u'F') {
            digit = unit - u'A' + 10;
        } else {
            return std::nullopt;
        }
        value = (value << 4) | digit;  // at most four digits, no overflow
    }
    return value;
}

}  // namespace

std::string urlDecode(std::string_view text) {
    const std::u16string units = toUtf16(text);
    std::string octets;
    octets.reserve(units.size());
    std::size_t pos = 0;
    while (pos < units.size()) {
        if (units[pos] != u'%') {
            octets.push_back(static_cast<char>(units[pos] & 0xFF));
            ++pos;
            continue;
        }
        const bool wide =
            pos + 1 < units.size() && (units[pos + 1] == u'u' || units[pos + 1] == u'U');
        const std::size_t start = pos + (wide ? 2 : 1);
        const std::size_t count = std::min<std::size_t>(wide ? 4 : 2, units.size() - start);
        const auto value = hexValue(std::u16string_view(units).substr(start, count));
        if (value) {
            if (wide) {
                text::appendUtf8(octets, *value);  // a surrogate half becomes U+FFFD
            } else {
                octets.push_back(static_cast<char>(*value));
            }
        }
        pos = start + count;
    }
    return text::toValidUtf8(octets);
}

}  // namespace vistrel::http
