#pragma once

namespace vistrel::os {

// The process-wide settings the libraries expect, made once by every main (the program's, every
// test's and every tool's) before any thread starts; libraries only state them as a precondition.
// Each system's vistrel_os implements it: on Linux the signal settings of posix::setProcessSignals;
// on Windows Winsock started for the process's life (a send to a client that has gone fails with
// an error code there without any setting). Throws std::system_error when they cannot be made.
void setProcessSettings();

}  // namespace vistrel::os
