#pragma once

#include <string>

namespace vistrel::app {

// One line on standard error for the log, "Vistrel: " and text, written at once. Any thread.
void WriteErrorLine(const std::string& text);

// The message of the exception currently being handled; call inside a catch block.
std::string CurrentExceptionText();

}  // namespace vistrel::app
