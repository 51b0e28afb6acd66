#include "app/settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/settings/Values.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::settings {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r';
    };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

TSettingsLayer ParseSettingsText(std::string_view text, const std::string& fileName) {
    // Editors on other systems start UTF-8 files with a byte-order mark; it is no part of a key.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    TSettingsLayer layer;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw TSettingsError(where + "\"key = value\" expected");
        }
        const std::string key(TrimBlanks(line.substr(0, equals)));
        const std::string value(TrimBlanks(line.substr(equals + 1)));
        if (!IsKey(key)) {
            throw TSettingsError(where + "unknown key \"" + key + "\"");
        }
        if (const auto problem = SetValue(layer, key, value)) {
            throw TSettingsError(where + "bad value \"" + value + "\" for " + key + ": " +
                                 *problem);
        }
    }
    return layer;
}

TSettingsLayer ReadSettingsFile(const std::string& path) {
    // O_NONBLOCK: a FIFO put at the path must not hold the start waiting for a writer.
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return {};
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
    return ParseSettingsText(text, path);
}

}  // namespace vistrel::settings
