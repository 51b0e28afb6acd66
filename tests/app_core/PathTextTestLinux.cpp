#include <optional>

#include "PathTextCases.h"

namespace vistrel::app {

// Linux tells names apart by case, and "\" is a character of a name like any other.
TSystemCases SystemCases() {
    return {
        .below =
            {
                {"/Photos/x.jpg", "/photos", std::nullopt},
                {"/a\\b", "/a", std::nullopt},
                {"/a\\b/c", "/a\\b", "c"},
                {"/a/b", "/a\\", std::nullopt},
            },
        .same =
            {
                {"/Photos", "/photos", false},
                {"/a\\b", "/a/b", false},
            },
        .trailing =
            {
                {"/a\\", "/a\\/"},
            },
    };
}

}  // namespace vistrel::app
