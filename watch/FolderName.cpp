#include "watch/FolderName.h"

namespace vistrel::watch {

std::string TrimControls(const std::string& value) {
    const auto isControl = [](char c) {
        return static_cast<unsigned char>(c) <= 32;
    };
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && isControl(value[first])) {
        ++first;
    }
    while (last > first && isControl(value[last - 1])) {
        --last;
    }
    return value.substr(first, last - first);
}

bool SameFolderIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace vistrel::watch
