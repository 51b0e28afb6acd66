#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

#include "platform/http/Limits.h"
#include "platform/http/Socket.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace vistrel::http {

namespace {

int fdOf(const UniqueSocket& socket) {
    return static_cast<int>(socket.get());
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

void SocketKind::close(std::uintptr_t native) noexcept {
    ::close(static_cast<int>(native));
}

void FileKind::close(std::uintptr_t native) noexcept {
    ::close(static_cast<int>(native));
}

UniqueSocket listenOn(const asio::ip::tcp::endpoint& endpoint, const std::string& shown) {
    const int fd =
        ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a socket");
    }
    UniqueSocket socket(static_cast<UniqueSocket::Native>(fd));
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set SO_REUSEADDR");
    }
    if (endpoint.protocol().family() == AF_INET6) {
        const int on6 = 1;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on6, sizeof on6) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot set IPV6_V6ONLY");
        }
    }
    if (::bind(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot bind " + shown);
    }
    if (::listen(fd, kListenBacklog) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + shown);
    }
    return socket;
}

bool meansNoIpv6(const std::error_code& code) {
    return code.category() == std::generic_category() &&
           (code.value() == EAFNOSUPPORT || code.value() == EADDRNOTAVAIL);
}

bool meansPortTaken(const std::error_code& code) {
    return code.category() == std::generic_category() && code.value() == EADDRINUSE;
}

asio::ip::tcp::endpoint boundEndpoint(const UniqueSocket& socket) {
    asio::ip::tcp::endpoint name;
    auto length = static_cast<socklen_t>(name.capacity());
    if (::getsockname(fdOf(socket), name.data(), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read the bound address");
    }
    name.resize(length);
    return name;
}

// Accepts by hand (accept4) so that every connection is close-on-exec from its first moment.
Accepted acceptConnection(const UniqueSocket& listener) {
    Accepted result;
    const int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        result.socket = UniqueSocket(static_cast<UniqueSocket::Native>(fd));
        return result;
    }
    switch (errno) {
        case EAGAIN:  // also EWOULDBLOCK on Linux
            result.error = AcceptError::TryLater;
            break;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            result.error = AcceptError::Transient;
            break;
        default:  // EMFILE, ENFILE, ENOBUFS, ENOMEM and anything unforeseen: never spin on it
            result.error = AcceptError::Exhausted;
            break;
    }
    return result;
}

// The reactor watches the listener itself.
struct ListenerWait::State {
    State(asio::io_context& io, UniqueSocket socket) : listener(std::move(socket)), acceptor(io) {
        acceptor.assign(protocolOf(listener), static_cast<int>(listener.get()));
    }
    ~State() {
        std::error_code ignored;
        acceptor.release(ignored);  // the listener closes its socket
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    UniqueSocket listener;
    asio::ip::tcp::acceptor acceptor;  // watches listener; never owns it
};

ListenerWait::ListenerWait(asio::io_context& io, UniqueSocket listener)
    : state_(std::make_unique<State>(io, std::move(listener))) {}

ListenerWait::~ListenerWait() = default;

const UniqueSocket& ListenerWait::listener() const {
    return state_->listener;
}

void ListenerWait::wait(std::function<void(std::error_code)> done) {
    state_->acceptor.async_wait(asio::ip::tcp::acceptor::wait_read, std::move(done));
}

void ListenerWait::close() {
    std::error_code ignored;
    state_->acceptor.release(ignored);  // ends the wait
    state_->listener.reset();
}

std::ptrdiff_t receiveSome(const UniqueSocket& socket, char* buffer, std::size_t size) {
    const ssize_t count = posix::retryOnInterrupt([&] {
        return ::recv(fdOf(socket), buffer, size, 0);
    });
    if (count > 0) {
        return count;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
    }
    return -1;
}

std::ptrdiff_t sendSome(const UniqueSocket& socket, const char* data, std::size_t size) {
    const ssize_t sent = posix::retryOnInterrupt([&] {
        return ::send(fdOf(socket), data, size, MSG_NOSIGNAL);
    });
    if (sent >= 0) {
        return sent;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

bool mayHaveUnreadOctets(const UniqueSocket& socket) {
    int queued = 0;
    return ::ioctl(fdOf(socket), FIONREAD, &queued) != 0 || queued > 0;
}

void shutdownSending(const UniqueSocket& socket) {
    ::shutdown(fdOf(socket), SHUT_WR);
}

bool endsEveryAnswerGracefully() {
    return false;
}

void endAfterClientClosed(const UniqueSocket&) {}

void endWatch(asio::ip::tcp::socket& waiter, UniqueSocket&) {
    std::error_code ignored;
    waiter.release(ignored);  // cancels its waits; the socket is closed after
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

OpenedFile openServedFile(const os::HeldFolder* folder, const std::string& path) {
    OpenedFile opened;
    if (folder != nullptr && !folder->held()) {
        return opened;
    }
    const int fd = folder != nullptr
                       ? ::openat(static_cast<int>(folder->native()), path.c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A link in the held folder is none of the program's files.
        if (errno != ENOENT && errno != ENOTDIR && !(folder != nullptr && errno == ELOOP)) {
            opened.error = errorText(errno);
        }
        return opened;
    }
    UniqueFile file(static_cast<UniqueFile::Native>(fd));
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return opened;
    }
    opened.file = std::move(file);
    opened.size = static_cast<std::uint64_t>(status.st_size);
    return opened;
}

FileRead readFile(const UniqueFile& file, char* buffer, std::size_t size) {
    const ssize_t count = posix::retryOnInterrupt([&] {
        return ::read(static_cast<int>(file.get()), buffer, size);
    });
    if (count < 0) {
        return {0, errorText(errno)};
    }
    return {static_cast<std::size_t>(count), std::nullopt};
}

SendFile chooseSendFile(SendFile given) {
    if (given) {
        return given;
    }
    return [](int socket, int file, std::size_t count) -> std::ptrdiff_t {
        return ::sendfile(socket, file, nullptr, count);
    };
}

void giveBackFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

namespace {

// Blocks asynchronous signals on the calling thread while alive, so that a thread started
// meanwhile never takes them: they belong to the program's own thread.
class AsyncSignalsBlocked {
  public:
    AsyncSignalsBlocked() {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int faultSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
            sigdelset(&blocked, faultSignal);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

std::thread startNetworkThread(std::function<void()> body) {
    const AsyncSignalsBlocked blocked;
    return std::thread(std::move(body));
}

}  // namespace vistrel::http
