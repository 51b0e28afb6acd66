#pragma once

#include <ctime>

namespace vistrel::imaging {

// The local date and time of whole, in the system's time zone as it is now (a change of the zone
// while the program runs is followed). Safe on any thread.
std::tm localTimeOf(std::time_t whole);

}  // namespace vistrel::imaging
