#include "app/core/PathText.h"

#include <utility>

namespace vistrel::app {
namespace {

// Where the separator after folder stands in path, when something follows it there.
std::optional<std::size_t> SeparatorAfter(std::string_view path, std::string_view folder) {
    if (folder.empty()) {
        return std::nullopt;
    }
    // The folder's own name, without its trailing separators: empty for the root.
    while (!folder.empty() && IsPathSeparator(folder.back())) {
        folder.remove_suffix(1);
    }
    // Separators are ASCII, never part of another character in UTF-8: the path can end its
    // folder's name only just before one. Spelt alike, case aside, the name may differ in length.
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (IsPathSeparator(path[at]) && SamePath(path.substr(0, at), folder)) {
            return at + 1 < path.size() ? std::optional(at) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || !IsPathSeparator(folder.back())) {
        folder += PathSeparator();
    }
    return folder;
}

std::string JoinPath(std::string folder, std::string_view name) {
    return WithTrailingSeparator(std::move(folder)).append(name);
}

std::optional<std::string> PathBelow(std::string_view path, std::string_view folder) {
    const std::optional<std::size_t> separator = SeparatorAfter(path, folder);
    if (!separator) {
        return std::nullopt;
    }
    return std::string(path.substr(*separator + 1));
}

std::optional<std::string> MovedPath(std::string_view path, std::string_view folder,
                                     std::string_view to) {
    const std::optional<std::size_t> separator = SeparatorAfter(path, folder);
    if (!separator) {
        return std::nullopt;
    }
    return std::string(to).append(path.substr(*separator));
}

}  // namespace vistrel::app
