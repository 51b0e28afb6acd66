#pragma once

#include <functional>
#include <string>

namespace vistrel::app {

// The folder of the running executable, read through /proc/self/exe, ending with "/".
std::string ExecutableFolder();

// Empties and recreates the working folder tempDir (ending with "/"). A folder there is deleted
// with everything in it, as far as that goes: errors are ignored and what stays, stays. A symbolic
// link to a folder is removed itself, never followed. Anything else there is left alone. The
// folder is then created with its parents; between failed attempts betweenAttempts runs (it lets
// the event loop work). Throws std::runtime_error once the attempts are used up.
void PrepareTempDir(const std::string& tempDir, const std::function<void()>& betweenAttempts);

}  // namespace vistrel::app
