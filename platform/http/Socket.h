#pragma once

#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http/Listeners.h"
#include "platform/http/Server.h"
#include "platform/http/UniqueSocket.h"
#include "platform/os/HeldFolder.h"

namespace vistrel::http {

// The system's pieces of the server, one header for both systems: SocketLinux.cpp (descriptors,
// sendfile) and SocketWindows.cpp (Winsock, Win32 file handles); what is the same on both, over
// them, in Socket.cpp.

// A non-blocking listener on address (an IPv4 or IPv6 literal) and port (0: a free one), with
// SO_REUSEADDR on Linux (a restart binds while old connections linger in TIME_WAIT) and
// SO_EXCLUSIVEADDRUSE on Windows (where SO_REUSEADDR would let a second listener take the port,
// and without either another program could listen on one of its addresses); never shared with a
// second listener on the port, never inherited by a child process. Throws std::system_error.
// An exclusive listener cannot bind while connections of the port wait out TIME_WAIT: Windows
// servers therefore end every answer as endsEveryAnswerGracefully and endAfterClientClosed say.
// An IPv6 listener is IPv6 only, whatever the system's default: IPv4 has listeners of its own
// (Listeners.h).
UniqueSocket openListener(const std::string& address, std::uint16_t port);
// The system's part of it: the listener on endpoint, shown as shown in an error.
UniqueSocket listenOn(const asio::ip::tcp::endpoint& endpoint, const std::string& shown);

// Whether openListener's failure says the machine has no IPv6: no such address family, or the
// address is none of this machine's.
bool meansNoIpv6(const std::error_code& code);

// The port a bound socket listens on.
std::uint16_t boundPort(const UniqueSocket& socket);

// The protocol of a bound socket: IPv4 or IPv6.
asio::ip::tcp protocolOf(const UniqueSocket& socket);

// The address a socket is bound to (getsockname). Throws std::system_error.
asio::ip::tcp::endpoint boundEndpoint(const UniqueSocket& socket);

enum class AcceptError {
    None,
    TryLater,   // nothing pending
    Transient,  // the connection died before it was accepted; accept the next one
    Exhausted,  // out of descriptors or memory; pause before trying again
};

struct Accepted {
    UniqueSocket socket;  // non-blocking, not inherited by a child process
    AcceptError error = AcceptError::None;
};

Accepted acceptConnection(const UniqueSocket& listener);

// Waits for connections on a listener: Linux through the reactor's readiness of the listener;
// Windows through the listener's accept event, since Asio cannot wait for a Windows listener to
// become readable. Made with the server; from then on used by the network thread only.
class ListenerWait {
  public:
    ListenerWait(asio::io_context& io, UniqueSocket listener);
    ~ListenerWait();
    ListenerWait(const ListenerWait&) = delete;
    ListenerWait& operator=(const ListenerWait&) = delete;

    const UniqueSocket& listener() const;
    // Calls done once a connection may be pending (an error when the wait failed or was closed).
    void wait(std::function<void(std::error_code)> done);
    // Closes the listener; a pending wait ends with an error.
    void close();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One read without waiting: the count, 0 when nothing is there yet, -1 when the client has
// finished sending or gone, or the socket failed.
std::ptrdiff_t receiveSome(const UniqueSocket& socket, char* buffer, std::size_t size);

// One send without waiting: the count, 0 when the socket cannot take more now, -1 when the client
// has gone or the socket failed. Never raises a signal.
std::ptrdiff_t sendSome(const UniqueSocket& socket, const char* data, std::size_t size);

// Whether octets may wait unread: true when the socket cannot tell.
bool mayHaveUnreadOctets(const UniqueSocket& socket);

// Ends sending with a FIN; reading goes on.
void shutdownSending(const UniqueSocket& socket);

// Whether every answer ends with a FIN and a wait for the client's (Windows), rather than only
// those that may leave unread octets behind (Linux).
bool endsEveryAnswerGracefully();

// Called when the client has closed after the server's FIN, before the connection is closed. The
// side whose FIN went first waits out TIME_WAIT (minutes on Windows), and an exclusive listener
// cannot bind the port while any connection of it does. Windows: when the system says the
// connection is in TIME_WAIT (the client has acknowledged everything and closed too), it is closed
// by a reset, which ends that wait at once and can lose nothing. Linux: nothing (SO_REUSEADDR).
void endAfterClientClosed(const UniqueSocket& socket);

// Lets the reactor watch socket through waiter (which must be closed): it waits for the socket,
// while the socket is still read and written directly. False when the reactor refuses it. On
// Windows the waiter takes the socket over, since Asio cannot let a Windows socket go again.
bool watchSocket(asio::ip::tcp::socket& waiter, asio::ip::tcp protocol, const UniqueSocket& socket);
// Closes socket and ends the waits of its waiter (which may be closed); both are closed after.
void closeWatched(asio::ip::tcp::socket& waiter, UniqueSocket& socket);
// The system's part of it, for an open waiter: its waits end, and on Windows, where the waiter
// owns the socket, the socket closes with it (and socket lets it go).
void endWatch(asio::ip::tcp::socket& waiter, UniqueSocket& socket);

// The last part of a path: after its last "/" on Linux, its last "/" or "\" on Windows.
std::string fileNameOf(const std::string& path);

// A file opened to be served: nothing (no error) when there is no regular file at the path.
struct OpenedFile {
    UniqueFile file;
    std::uint64_t size = 0;
    std::optional<std::string> error;  // why a file that is there cannot be opened
};
// With a folder, path is an entry of it: on Linux opened through the folder's descriptor without
// following a link (a link there is no file), on Windows by path beside the held handle; a folder
// that holds nothing holds no file.
OpenedFile openServedFile(const os::HeldFolder* folder, const std::string& path);

// Reads up to size octets at the file's current offset: the count (0 at its end), or why not.
struct FileRead {
    std::size_t count = 0;
    std::optional<std::string> error;
};
FileRead readFile(const UniqueFile& file, char* buffer, std::size_t size);

// The file sending a server uses, given ServerOptions::sendFile: Linux takes it, or sendfile(2)
// when empty; Windows sends through the connection's buffer (ConnectionWindows.cpp says why) and
// throws std::invalid_argument when it is set.
SendFile chooseSendFile(SendFile given);

// Hands the allocator's free pages back to the system (malloc_trim on Linux, _heapmin on Windows).
void giveBackFreeMemory();

// Starts the network thread so that it never takes the program's asynchronous signals (Linux).
std::thread startNetworkThread(std::function<void()> body);

}  // namespace vistrel::http
