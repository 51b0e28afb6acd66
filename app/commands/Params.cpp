#include "app/commands/Params.h"

#include <algorithm>

#include "app/commands/CaseFold.h"
#include "platform/http/UrlDecode.h"

namespace vistrel::commands {

std::vector<std::string> DecodeParams(std::string_view query) {
    std::vector<std::string> params;
    std::size_t pos = 0;
    while (pos < query.size()) {
        const std::size_t amp = query.find('&', pos);
        const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
        std::string item(query.substr(pos, end - pos));
        std::replace(item.begin(), item.end(), '+', ' ');
        params.push_back(http::urlDecode(item));
        pos = end + 1;  // past the "&"; a final "&" leaves nothing to walk
    }
    return params;
}

std::string ParamValue(const std::vector<std::string>& params, std::string_view name) {
    for (const std::string& entry : params) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos &&
            EqualsFoldingCase(std::string_view(entry).substr(0, equals), name)) {
            return entry.substr(equals + 1);
        }
    }
    return {};
}

}  // namespace vistrel::commands
