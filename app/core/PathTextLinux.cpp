#include "app/core/PathText.h"

namespace vistrel::app {

char PathSeparator() {
    return '/';
}

bool IsPathSeparator(char c) {
    return c == '/';
}

// Linux file systems tell /Photos from /photos, and "\" is a character of a name.
bool SamePath(std::string_view a, std::string_view b) {
    return a == b;
}

}  // namespace vistrel::app
