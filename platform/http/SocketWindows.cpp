// SIO_TCP_INFO's TCP_INFO_v0 (Windows 10 1703); on older systems the call fails and nothing
// depends on it.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003
#endif

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/http/Limits.h"
#include "platform/http/Socket.h"
#include "platform/win32/WideText.h"

namespace vistrel::http {

namespace {

SOCKET socketOf(const UniqueSocket& socket) {
    return static_cast<SOCKET>(socket.get());
}

HANDLE handleOf(const UniqueFile& file) {
    return reinterpret_cast<HANDLE>(file.get());
}

[[noreturn]] void throwSocketError(const std::string& what) {
    throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

int clampedLength(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// Non-blocking, and kept from child processes (a child holding a connection would keep it open
// after the server has closed it).
bool prepareConnection(SOCKET socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0 &&
           ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

void SocketKind::close(std::uintptr_t native) noexcept {
    ::closesocket(static_cast<SOCKET>(native));
}

void FileKind::close(std::uintptr_t native) noexcept {
    ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

UniqueSocket listenOn(const asio::ip::tcp::endpoint& endpoint, const std::string& shown) {
    const int family = endpoint.protocol().family();
    UniqueSocket socket(static_cast<UniqueSocket::Native>(
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!socket) {
        throwSocketError("cannot create a socket");
    }
    const SOCKET native = socketOf(socket);
    // Windows' SO_REUSEADDR would let another program bind the same port and take connections,
    // and without any option one could still listen on a single address of it (127.0.0.1, where
    // the page's requests go); exclusive use is what Linux gives. It also refuses the bind while
    // old connections of the port wait out TIME_WAIT, which the close order keeps from staying
    // behind (endAfterClientClosed).
    const BOOL on = TRUE;
    if (::setsockopt(native, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        throwSocketError("cannot set SO_EXCLUSIVEADDRUSE");
    }
    if (family == AF_INET6) {
        // IPv4 has listeners of its own (Listeners.h); Windows' default, said again.
        const DWORD on6 = 1;
        ::setsockopt(native, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on6),
                     sizeof on6);
    }
    if (::bind(native, endpoint.data(), static_cast<int>(endpoint.size())) != 0) {
        throwSocketError("cannot bind " + shown);
    }
    if (::listen(native, kListenBacklog) != 0) {
        throwSocketError("cannot listen on " + shown);
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(native, FIONBIO, &nonBlocking) != 0) {
        throwSocketError("cannot make the listener non-blocking");
    }
    return socket;
}

bool meansNoIpv6(const std::error_code& code) {
    return code.category() == std::system_category() &&
           (code.value() == WSAEAFNOSUPPORT || code.value() == WSAEADDRNOTAVAIL);
}

bool meansPortTaken(const std::error_code& code) {
    return code.category() == std::system_category() &&
           (code.value() == WSAEADDRINUSE || code.value() == WSAEACCES);
}

asio::ip::tcp::endpoint boundEndpoint(const UniqueSocket& socket) {
    asio::ip::tcp::endpoint name;
    auto length = static_cast<int>(name.capacity());
    if (::getsockname(socketOf(socket), name.data(), &length) != 0) {
        throwSocketError("cannot read the bound address");
    }
    name.resize(static_cast<std::size_t>(length));
    return name;
}

Accepted acceptConnection(const UniqueSocket& listener) {
    Accepted result;
    const SOCKET accepted = ::accept(socketOf(listener), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
        result.socket = UniqueSocket(static_cast<UniqueSocket::Native>(accepted));
        // A connection takes over the listener's accept event; it has no use for it.
        ::WSAEventSelect(accepted, nullptr, 0);
        if (!prepareConnection(accepted)) {
            result.socket.reset();
            result.error = AcceptError::Transient;
        }
        return result;
    }
    switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK:
            result.error = AcceptError::TryLater;
            break;
        case WSAEINTR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETDOWN:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
            result.error = AcceptError::Transient;
            break;
        default:  // WSAEMFILE, WSAENOBUFS and anything unforeseen: never spin on it
            result.error = AcceptError::Exhausted;
            break;
    }
    return result;
}

// Asio waits for a Windows socket to become readable with a zero-length receive, which a listener
// refuses; the listener's accept event (WSAEventSelect) is waited for instead. It is set while a
// connection is pending and again after every accept() that leaves one pending.
struct ListenerWait::State {
    State(asio::io_context& io, UniqueSocket socket) : listener(std::move(socket)), event(io) {
        const HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (made == nullptr) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "cannot create the listener's event");
        }
        event.assign(made);  // owned from here on
        if (::WSAEventSelect(socketOf(listener), made, FD_ACCEPT) != 0) {
            throwSocketError("cannot wait for connections");
        }
    }

    UniqueSocket listener;
    asio::windows::object_handle event;
};

ListenerWait::ListenerWait(asio::io_context& io, UniqueSocket listener)
    : state_(std::make_unique<State>(io, std::move(listener))) {}

ListenerWait::~ListenerWait() = default;

const UniqueSocket& ListenerWait::listener() const {
    return state_->listener;
}

void ListenerWait::wait(std::function<void(std::error_code)> done) {
    state_->event.async_wait([state = state_.get(), done = std::move(done)](std::error_code error) {
        if (!error && state->listener) {
            // Clears the event; accept() sets it again while connections remain pending.
            WSANETWORKEVENTS events = {};
            ::WSAEnumNetworkEvents(socketOf(state->listener), state->event.native_handle(),
                                   &events);
        }
        done(error);
    });
}

void ListenerWait::close() {
    std::error_code ignored;
    state_->event.cancel(ignored);
    state_->listener.reset();
}

std::ptrdiff_t receiveSome(const UniqueSocket& socket, char* buffer, std::size_t size) {
    const int count = ::recv(socketOf(socket), buffer, clampedLength(size), 0);
    if (count > 0) {
        return count;
    }
    if (count == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        return 0;
    }
    return -1;
}

std::ptrdiff_t sendSome(const UniqueSocket& socket, const char* data, std::size_t size) {
    const int sent = ::send(socketOf(socket), data, clampedLength(size), 0);
    if (sent != SOCKET_ERROR) {
        return sent;
    }
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool mayHaveUnreadOctets(const UniqueSocket& socket) {
    u_long queued = 0;
    return ::ioctlsocket(socketOf(socket), FIONREAD, &queued) != 0 || queued > 0;
}

void shutdownSending(const UniqueSocket& socket) {
    ::shutdown(socketOf(socket), SD_SEND);
}

bool endsEveryAnswerGracefully() {
    return true;
}

void endAfterClientClosed(const UniqueSocket& socket) {
    DWORD version = 0;
    TCP_INFO_v0 info = {};
    DWORD size = 0;
    if (::WSAIoctl(socketOf(socket), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                   &size, nullptr, nullptr) != 0 ||
        info.State != TCPSTATE_TIME_WAIT) {
        return;  // the client closed first, or its FIN crossed ours: no wait stays here
    }
    const LINGER reset = {1, 0};
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
}

// The waiter has taken the socket over (Asio cannot let a Windows socket go again): closing it
// closes the socket.
void endWatch(asio::ip::tcp::socket& waiter, UniqueSocket& socket) {
    std::error_code ignored;
    waiter.close(ignored);  // closes the socket and ends its waits
    socket.release();
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

OpenedFile openServedFile(const os::HeldFolder* folder, const std::string& path) {
    OpenedFile opened;
    if (folder != nullptr && !folder->held()) {
        return opened;
    }
    std::wstring widePath;
    try {
        widePath = win32::toWide(folder != nullptr ? folder->path() + path : path);
    } catch (const std::exception& error) {
        opened.error = error.what();
        return opened;
    }
    // Writers and a rename or removal of the photo may go on while it is served.
    UniqueFile file(reinterpret_cast<UniqueFile::Native>(::CreateFileW(
        widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (!file) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // No file there (a folder is none either): served as gone, as on Linux.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && !folder) {
            opened.error = win32::errorMessage(error);
        }
        return opened;
    }
    LARGE_INTEGER size = {};
    if (::GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(handleOf(file), &size)) {
        return opened;
    }
    opened.file = std::move(file);
    opened.size = static_cast<std::uint64_t>(size.QuadPart);
    return opened;
}

FileRead readFile(const UniqueFile& file, char* buffer, std::size_t size) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (!::ReadFile(handleOf(file), buffer, wanted, &count, nullptr)) {
        return {0, win32::errorMessage(::GetLastError())};
    }
    return {count, std::nullopt};
}

SendFile chooseSendFile(SendFile given) {
    if (given) {
        throw std::invalid_argument("ServerOptions::sendFile has no use on Windows");
    }
    return {};
}

void giveBackFreeMemory() {
    ::_heapmin();
}

std::thread startNetworkThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace vistrel::http
