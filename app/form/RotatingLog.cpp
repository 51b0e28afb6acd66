#include "app/form/RotatingLog.h"

#include <fstream>
#include <string>
#include <system_error>

#include "app/core/LogText.h"

namespace vistrel::app {

TRotatingLog::TRotatingLog(std::filesystem::path file, std::uintmax_t cap)
    : file_(std::move(file)), cap_(cap) {}

bool TRotatingLog::NeedsRotation(std::uintmax_t size, std::size_t lineBytes, std::uintmax_t cap) {
    return size > 0 && size + lineBytes > cap;
}

std::filesystem::path TRotatingLog::PreviousFile() const {
    std::filesystem::path previous = file_;
    previous += ".1";
    return previous;
}

void TRotatingLog::Write(std::string_view text) noexcept {
    try {
        const std::string line = EscapeControls(text) + "\n";
        const std::lock_guard lock(mutex_);
        // The file's own size, not a count of ours: another copy of the program (refused at its
        // start) may have written to it too. The file is opened per line for the same reason, and
        // so that no handle of ours keeps the rename below from succeeding on Windows.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file_, error);
        if (!error && NeedsRotation(size, line.size(), cap_)) {
            std::filesystem::rename(file_, PreviousFile(), error);
        }
        std::ofstream stream(file_, std::ios::binary | std::ios::app);
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    } catch (...) {
        // Nowhere left to say it.
    }
}

}  // namespace vistrel::app
