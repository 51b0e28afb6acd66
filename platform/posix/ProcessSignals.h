#pragma once

namespace vistrel::posix {

// The signal settings the whole process needs, made once by main (the program's, every test's and
// every tool's) before any thread starts; libraries only state them as a precondition and never
// change them. SIGPIPE is ignored: a client may leave in the middle of an answer, and writing to
// its socket must fail with EPIPE instead of ending the process. SIGIO is ignored: the kernel
// signals the breaking of a file lease with it. Throws std::system_error when they cannot be set.
void setProcessSignals();

// Puts back the defaults of what setProcessSignals changed, for the child of a fork() before it
// runs another program. Only async-signal-safe calls.
void restoreProcessSignalsInChild() noexcept;

}  // namespace vistrel::posix
