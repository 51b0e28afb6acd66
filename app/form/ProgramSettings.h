#pragma once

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
std::optional<int> ReadProgramSettings(const std::vector<std::string>& arguments,
                                       TFormSettings& form,
                                       std::vector<std::string>& toolkitArguments);

}  // namespace vistrel::app
