#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/form/FormSettings.h"

namespace vistrel::app {

// Reads the command line (arguments, the program's name first, UTF-8) and the settings files before
// anything starts; every shell's main calls it first. Returns the exit status when the program ends
// here: 0 after --help or --version, 2 after a line on standard error that names a bad option,
// value or settings line. Otherwise fills form and toolkitArguments (the program's name and what
// is left for the toolkit) and writes the line that states the settings in force.
// writeLine takes those lines (escaped, without line break); by default standard error.
using TLineWriter = std::function<void(const std::string& line)>;
std::optional<int> ReadProgramSettings(const std::vector<std::string>& arguments,
                                       TFormSettings& form,
                                       std::vector<std::string>& toolkitArguments,
                                       const TLineWriter& writeLine = {});

// For a shell whose toolkit takes no options: status 2 after a line naming the first argument
// left for the toolkit (one with a single dash), as for any unknown option.
std::optional<int> RefuseToolkitArguments(const std::vector<std::string>& toolkitArguments,
                                          const TLineWriter& writeLine);

}  // namespace vistrel::app
