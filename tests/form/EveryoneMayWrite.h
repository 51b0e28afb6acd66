#pragma once

#include <string>

namespace vistrel::app::test {

// Lets every user of the machine write into folder, as a shared folder would: Unix mode bits on
// Linux, an access entry for Everyone on Windows.
void LetEveryoneWrite(const std::string& folder);

}  // namespace vistrel::app::test
