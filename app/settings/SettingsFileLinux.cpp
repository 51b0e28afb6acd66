#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/settings/SettingsFile.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::settings {
namespace {

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

// The system's file lies in /etc, which only root may change: administered asks nothing more here.
std::optional<std::string> ReadSettingsOctets(const std::string& path, bool) {
    // O_NONBLOCK: a FIFO put at the path must not hold the start waiting for a writer.
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw TSettingsError(path + ": cannot read: " + ErrorText(errno));
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        throw TSettingsError(path + ": cannot read: " + ErrorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw TSettingsError(path + ": not a regular file");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = posix::retryOnInterrupt([&] {
            return ::read(file.get(), buffer, sizeof buffer);
        });
        if (count < 0) {
            throw TSettingsError(path + ": cannot read: " + ErrorText(errno));
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kMaxSettingsFileSize) {
            throw TSettingsError(path + ": longer than " + std::to_string(kMaxSettingsFileSize) +
                                 " bytes");
        }
    }
    return text;
}

}  // namespace vistrel::settings
