#include "platform/http/Request.h"

namespace vistrel::http {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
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
