#include "app/core/WorkingFolder.h"

namespace vistrel::app {
namespace {

bool IsDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

// Six characters after the prefix, as mkostemp makes them (and its Windows counterpart).
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

}  // namespace

bool IsOwnEntryName(std::string_view name) {
    if (name == "success.jpg" || name == "version.jpg") {
        return true;
    }
    if (IsTemporaryName(name, ".converting-") || IsTemporaryName(name, ".marker-")) {
        return true;
    }
    // "yyyymmdd-hhnnsszzz.jpg"
    return name.size() == 22 && name.ends_with(".jpg") && IsDigits(name.substr(0, 8)) &&
           name[8] == '-' && IsDigits(name.substr(9, 9));
}

}  // namespace vistrel::app
