#include "app/core/LogText.h"

#include <cstdio>

namespace vistrel::app {

std::string EscapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    char code[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto octet = static_cast<unsigned char>(text[i]);
        if (octet < 0x20 || octet == 0x7F) {
            std::snprintf(code, sizeof code, "\\x%02X", octet);
            escaped += code;
        } else if (octet == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F in UTF-8.
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            escaped += code;
            ++i;
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

}  // namespace vistrel::app
