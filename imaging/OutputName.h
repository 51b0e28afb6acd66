#pragma once

#include <chrono>
#include <string>

namespace vistrel::imaging {

// "yyyymmdd-hhnnsszzz" of the local date and time of moment.
std::string outputBaseName(std::chrono::system_clock::time_point moment);

}  // namespace vistrel::imaging
