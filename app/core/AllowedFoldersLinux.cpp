#include "app/core/AllowedFolders.h"
#include "app/core/PathForm.h"

namespace vistrel::app {

bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b;
}

// Every text is a file's name on Linux: "\\server" and "C:x" are names like any other.
TPathForm PathFormOf(std::string_view) {
    return TPathForm::Local;
}

}  // namespace vistrel::app
