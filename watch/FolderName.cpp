#include "watch/FolderName.h"

#include "platform/text/AsciiCase.h"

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
    return text::equalsIgnoringAsciiCase(a, b);
}

}  // namespace vistrel::watch
