#include "platform/posix/RealPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "platform/os/RealPath.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::posix {

std::optional<std::string> realPathOf(int fd) {
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) {
        return std::nullopt;
    }
    return std::string(name, static_cast<std::size_t>(length));
}

}  // namespace vistrel::posix

namespace vistrel::os {

std::optional<std::string> realFolderPath(const std::string& path) {
    const posix::UniqueFd folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!folder) {
        return std::nullopt;
    }
    return posix::realPathOf(folder.get());
}

}  // namespace vistrel::os
