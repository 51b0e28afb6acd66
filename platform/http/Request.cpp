#include "platform/http/Request.h"

#include "platform/text/AsciiCase.h"

namespace vistrel::http {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return text::equalsIgnoringAsciiCase(a, b);
}

const std::string* Request::header(std::string_view name) const {
    const Header* found = find(name);
    return found == nullptr ? nullptr : &found->value;
}

const Header* Request::find(std::string_view name) const {
    for (const Header& candidate : headers) {
        if (equalsIgnoringCase(candidate.name, name)) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace vistrel::http
