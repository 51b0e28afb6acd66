#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/form/FormSettings.h"

namespace vistrel::app {

// Reads the command line and the settings files before anything starts. Returns the exit status
// when the program ends here: 0 after --help or --version, 2 after a line on standard error that
// names a bad option, value or settings line. Otherwise fills form and qtArguments (the program
// name and what is left for Qt) and writes the line that states the settings in force.
std::optional<int> ReadProgramSettings(int argc, char** argv, TFormSettings& form,
                                       std::vector<std::string>& qtArguments);

}  // namespace vistrel::app
