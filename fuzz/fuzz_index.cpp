// The index conversion against a reference built on std::from_chars.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/commands/IndexConversion.h"

namespace {

std::optional<std::uint64_t> unsignedNumber(std::string_view digits, int base) {
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> reference(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::size_t prefix = 0;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        prefix = 2;
    } else if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        prefix = 1;
    }
    if (prefix > 0) {
        const auto value = unsignedNumber(text.substr(prefix), 16);
        if (!value || *value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        const std::uint32_t pattern = static_cast<std::uint32_t>(*value);
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    const auto value = unsignedNumber(text, 10);
    if (!value || *value > (negative ? 2147483648u : 2147483647u)) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::int64_t>(*value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (vistrel::commands::ConvertIndex(text) != reference(text)) {
        std::abort();
    }
    return 0;
}
