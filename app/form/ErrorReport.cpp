#include "ErrorReport.h"

#include <cstdio>
#include <exception>

#include "app/core/LogText.h"

namespace vistrel::app {

void WriteErrorLine(const std::string& text) {
    const std::string line = "Vistrel: " + EscapeControls(text) + "\n";
    // One write per line, so that lines from other writers do not interleave inside it.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace vistrel::app
