// DecodeParams with the URL decoding over any query text, and the parameter lookup on its result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/commands/Params.h"
#include "platform/http/UrlDecode.h"
#include "platform/text/Utf8.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto params = vistrel::commands::DecodeParams(query);

    // One entry per "&"-separated item; a final "&" adds none.
    std::size_t items = 0;
    if (!query.empty()) {
        items = static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1 -
                (query.back() == '&' ? 1 : 0);
    }
    require(params.size() == items);

    for (const std::string& entry : params) {
        require(vistrel::text::toValidUtf8(entry) == entry);
    }

    // A plain ASCII item without escapes or plus signs comes through unchanged.
    std::size_t start = 0;
    for (const std::string& entry : params) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const bool plain = std::all_of(item.begin(), item.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && c != '%' && c != '+';
        });
        if (plain) {
            require(entry == item);
        }
        start = end + 1;
    }

    // The lookup returns the rest of an entry or nothing.
    for (const std::string_view name : {"dir", "index", ""}) {
        const std::string value = vistrel::commands::ParamValue(params, name);
        if (!value.empty()) {
            require(std::any_of(params.begin(), params.end(), [&](const std::string& entry) {
                return entry.size() > value.size() &&
                       entry.compare(entry.size() - value.size(), value.size(), value) == 0 &&
                       entry[entry.size() - value.size() - 1] == '=';
            }));
        }
    }
    return 0;
}
