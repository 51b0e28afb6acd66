#pragma once

#include <string>
#include <vector>

namespace vistrel::bench {

// Sets the process up as the program does before converting (ProcessLinux.cpp,
// ProcessWindows.cpp).
void prepareProcess();

// The command line's arguments after the program's name, in UTF-8 (on Windows read as UTF-16
// from the system, whatever the code page).
std::vector<std::string> utf8Arguments(int argc, char* argv[]);

}  // namespace vistrel::bench
