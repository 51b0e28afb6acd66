#include <windows.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "app/core/PathText.h"
#include "platform/win32/WideText.h"

namespace vistrel::app {
namespace {

// The text with "/" written as "\": Windows takes either as the separator.
std::string Backslashed(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace

char PathSeparator() {
    return '\\';
}

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Names that differ only in case are one file's; the ordinal comparison is the file system's own,
// as the allowed folders compare.
bool SamePath(std::string_view a, std::string_view b) {
    const std::string left = Backslashed(a);
    const std::string right = Backslashed(b);
    if (left == right) {
        return true;
    }
    std::wstring wideLeft;
    std::wstring wideRight;
    try {
        wideLeft = win32::toWide(left);
        wideRight = win32::toWide(right);
    } catch (const std::exception&) {
        return false;  // ill-formed UTF-8 names no file: only the same octets are the same path
    }
    if (wideLeft.size() > INT_MAX || wideRight.size() > INT_MAX) {
        return false;
    }
    return ::CompareStringOrdinal(wideLeft.c_str(), static_cast<int>(wideLeft.size()),
                                  wideRight.c_str(), static_cast<int>(wideRight.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace vistrel::app
