#include <windows.h>

#include <climits>

#include "app/core/AllowedFolders.h"
#include "app/core/PathForm.h"

namespace vistrel::app {

// Names differ only in case refer to one file on Windows' file systems; "/" and "\" are one
// separator. The ordinal comparison is the file system's own (no language's rules).
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring left = a.native();
    const std::wstring right = b.native();
    const auto isSeparator = [](const std::wstring& name) {
        return name == L"/" || name == L"\\";
    };
    if (isSeparator(left) || isSeparator(right)) {
        return isSeparator(left) && isSeparator(right);
    }
    if (left.size() > INT_MAX || right.size() > INT_MAX) {
        return false;
    }
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

TPathForm PathFormOf(std::string_view path) {
    return WindowsPathForm(path);
}

}  // namespace vistrel::app
