#include <sys/types.h>

#include <algorithm>
#include <cerrno>

#include "platform/http/Connection.h"
#include "platform/http/ServerCore.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace vistrel::http::detail {

// The rest of the file goes from the page cache to the socket without passing through us; when
// the socket is full, waits until it can take more, holding up nothing else.
void Connection::sendFileRest() {
    while (fileLeft_ > 0) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft_, kSendfileMax));
        const ssize_t sent = posix::retryOnInterrupt([&] {
            return core_.sendFile()(static_cast<int>(socket_.get()), static_cast<int>(file_.get()),
                                    wanted);
        });
        if (sent > 0) {
            fileLeft_ -= static_cast<std::uint64_t>(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await(asio::socket_base::wait_write, [this] {
                sendFileRest();
            });
            return;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // The file's file system cannot hand its pages to a socket (some network and FUSE
            // file systems): the rest goes through our buffer, from where sendfile stopped.
            copyFileRest();
            return;
        }
        // The client went away, or the file ended or failed short of its announced length: the
        // only honest signal left is a connection that ends early.
        file_.reset();
        close();
        return;
    }
    answerSent();
}

}  // namespace vistrel::http::detail
