#pragma once

#include <string>
#include <string_view>

namespace vistrel::app {

// text made safe for one line on standard error and in the journal: control characters (C0, DEL
// and the C1 range, which terminals act on) are written as \xNN or \u00NN, so that a folder name
// sent by a web page can neither break the line nor steer a terminal. Everything else, other
// UTF-8 included, stays as it is.
std::string EscapeControls(std::string_view text);

}  // namespace vistrel::app
