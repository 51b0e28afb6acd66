#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace vistrel::app {

// A log file that never grows past its cap for long: a line that would take it over moves it to
// the same name with ".1" appended (replacing the one there), so the last two files are kept. For
// a program without a console or a journal to keep its lines.
// Threads: any thread writes; the file is opened, written and rotated under the one lock.
class TRotatingLog {
  public:
    static constexpr std::uintmax_t kDefaultCap = 1024 * 1024;

    explicit TRotatingLog(std::filesystem::path file, std::uintmax_t cap = kDefaultCap);

    // Whether a file of size bytes must be moved aside before a line of lineBytes is appended. An
    // empty file takes any line: a line longer than the cap is written whole, alone.
    static bool NeedsRotation(std::uintmax_t size, std::size_t lineBytes, std::uintmax_t cap);

    // Appends text as one line, its control characters escaped. A log that cannot be written
    // loses the line: logging never stops the program.
    void Write(std::string_view text) noexcept;

    const std::filesystem::path& File() const { return file_; }
    std::filesystem::path PreviousFile() const;

  private:
    const std::filesystem::path file_;
    const std::uintmax_t cap_;
    std::mutex mutex_;
};

}  // namespace vistrel::app
