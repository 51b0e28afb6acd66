#pragma once

// Paths as text, the system's way: which characters separate (Linux "/"; Windows "\" and "/"),
// which one new paths are written with, and whether case tells names apart (it does on Linux; on
// Windows it does not, as its file systems compare names: ordinally, without any language's
// rules). Shared code joins, compares and takes prefixes of paths here, and writes neither a
// separator nor a case rule of its own. Pure functions: any thread.
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::app {

// The separator new paths are written with: "/" on Linux, "\" on Windows (PathText*.cpp).
char PathSeparator();
bool IsPathSeparator(char c);

// Whether a and b spell the same path: separators alike, case as the system takes it. Nothing is
// resolved: "a/./b" and "a/b" differ, and so do "a/b" and "a//b".
bool SamePath(std::string_view a, std::string_view b);

// folder ending with a separator: as it is when it ends with one, else with the system's added
// (a lone separator for an empty folder).
std::string WithTrailingSeparator(std::string folder);

// name inside folder: folder ending with a separator, then name.
std::string JoinPath(std::string folder, std::string_view name);

// What follows folder and one separator in path, when path lies below folder: "b/c" for "/a/b/c"
// under "/a" or "/a/". Nothing for the folder itself, for "/ab" under "/a", or for an empty folder.
std::optional<std::string> PathBelow(std::string_view path, std::string_view folder);

// path with folder, where it lies below it, replaced by to (a folder named without a trailing
// separator, as a watcher names a renamed one); what follows stays as written, separators
// included: "/z/b/c" for "/a/b/c", "/a" and "/z".
std::optional<std::string> MovedPath(std::string_view path, std::string_view folder,
                                     std::string_view to);

}  // namespace vistrel::app
