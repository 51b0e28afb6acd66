#pragma once

#include <filesystem>
#include <string>

namespace vistrel::app {

// The log's file in the user's local application data, "Vistrel\vistrel.log", its folder made
// when missing. Throws std::system_error when there is no such folder.
std::filesystem::path LogFilePath();

// "yyyy-mm-dd hh:nn:ss " in local time, the start of every log line.
std::string LogTimestamp();

}  // namespace vistrel::app
