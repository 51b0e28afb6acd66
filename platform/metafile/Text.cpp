#include "platform/metafile/Text.h"

#include "platform/text/Utf8.h"

namespace vistrel::metafile {

namespace {

// Code points of bytes 0x80..0x9F in code page 1252; the five undefined bytes map to U+FFFD.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The rasteriser refuses strings holding surrogates, non-characters or code points beyond
// Unicode, and stays failed afterwards; those become U+FFFD.
bool drawable(char32_t c) {
    return c < 0x110000 && (c & 0xFFFFF800) != 0xD800 && (c < 0xFDD0 || c > 0xFDEF) &&
           (c & 0xFFFE) != 0xFFFE;
}

void append(std::string& out, char32_t c) {
    if (c == 0) {
        return;  // the rasteriser takes NUL-terminated strings
    }
    text::appendUtf8(out, drawable(c) ? c : text::kReplacementCharacter);
}

}  // namespace

std::string windows1252ToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    for (const std::uint8_t byte : text) {
        append(out, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte});
    }
    return out;
}

std::string utf16LeToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    const std::size_t units = text.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = text[i * 2] | (text[i * 2 + 1] << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const char32_t next = text[i * 2 + 2] | (text[i * 2 + 3] << 8);
            if (next >= 0xDC00 && next < 0xE000) {
                append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append(out, unit);
    }
    return out;
}

}  // namespace vistrel::metafile
