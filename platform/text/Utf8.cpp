#include "platform/text/Utf8.h"

#include <cstdint>

namespace vistrel::text {

namespace {

bool inRange(std::uint8_t value, std::uint8_t low, std::uint8_t high) {
    return value >= low && value <= high;
}

}  // namespace

std::u32string decodeUtf8(std::string_view octets) {
    std::u32string out;
    out.reserve(octets.size());
    std::size_t pos = 0;
    while (pos < octets.size()) {
        const auto lead = static_cast<std::uint8_t>(octets[pos]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++pos;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t secondLow = 0x80;
        std::uint8_t secondHigh = 0xBF;
        char32_t value = 0;
        if (inRange(lead, 0xC2, 0xDF)) {
            length = 2;
            value = lead & 0x1F;
        } else if (inRange(lead, 0xE0, 0xEF)) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0) {
                secondLow = 0xA0;
            } else if (lead == 0xED) {
                secondHigh = 0x9F;  // no surrogates
            }
        } else if (inRange(lead, 0xF0, 0xF4)) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0) {
                secondLow = 0x90;
            } else if (lead == 0xF4) {
                secondHigh = 0x8F;  // nothing beyond U+10FFFF
            }
        } else {
            out.push_back(kReplacementCharacter);
            ++pos;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && pos + taken < octets.size()) {
            const auto next = static_cast<std::uint8_t>(octets[pos + taken]);
            const bool fits =
                taken == 1 ? inRange(next, secondLow, secondHigh) : inRange(next, 0x80, 0xBF);
            if (!fits) {
                break;
            }
            value = (value << 6) | (next & 0x3F);
            ++taken;
        }
        out.push_back(taken == length ? value : kReplacementCharacter);
        pos += taken;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = kReplacementCharacter;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string toValidUtf8(std::string_view octets) {
    std::string out;
    out.reserve(octets.size());
    for (const char32_t codePoint : decodeUtf8(octets)) {
        appendUtf8(out, codePoint);
    }
    return out;
}

}  // namespace vistrel::text
