#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vistrel::http {

// Every limit of the HTTP layer, in one place.

// Octets of one line of a request (request line, header line, chunk-size line, trailer line),
// not counting its CR LF. A longer line closes the connection without an answer.
inline constexpr std::size_t kMaxLineLength = 16384;

// Header lines of one request (continuation lines count too); the trailer of a chunked body has
// the same limit. One line more closes the connection without an answer.
inline constexpr std::size_t kMaxHeaderLines = 1025;

// Octets kept of the value of a header the server acts on, continuation lines included; the rest
// is read and dropped, and the value is marked as cut. Each kept header has a room of its own (see
// kKeptHeaders in RequestParser.cpp), none larger than this; for every such header a longer value
// decides the same as its cut (Transfer-Encoding is read whole as it arrives, and a cut Host,
// Origin or Referer matches nothing).
inline constexpr std::size_t kMaxKeptValueLength = kMaxLineLength;

// What the kept header values of one request may hold together, however many header lines the
// client sends at full length: thousands of such heads must not take the machine's memory. The
// sum of the rooms of the kept headers, checked in RequestParser.cpp.
inline constexpr std::size_t kKeptHeaderBudget = 8192;

// A line being read that crosses reads is held in a buffer sized for the longest line once it
// outgrows this; the buffer is given back once the line is done, so that a head that stops after
// its long lines holds nothing for them.
inline constexpr std::size_t kSmallLine = 1024;

// Hexadecimal digits of a chunk size; more could not be represented in 64 bits.
inline constexpr std::size_t kMaxChunkSizeDigits = 15;

// Decimal digits of a Content-Length.
inline constexpr std::size_t kMaxContentLengthDigits = 18;

// Pending connections the kernel queues before they are accepted.
inline constexpr int kListenBacklog = 15;

// Connections accepted in one go before other sockets get their turn.
inline constexpr int kAcceptBatch = 64;

// Connections closed before pending ones are accepted again, however busy the network thread.
inline constexpr int kAcceptAfterClosed = 4;

// Descriptors the server leaves to the rest of the program whatever its clients do: the program's
// own (the display and bus connections, the folder watcher, the network thread's reactor, about
// 20) and those of its work (a photo being read, the JPEG being written, fonts and icons loaded
// while a notice is drawn), with room to spare. Connections are capped at half of the soft
// RLIMIT_NOFILE less these, since a connection sending a photo holds the photo open too; at the
// cap a new connection closes the one silent longest among those still reading their request.
inline constexpr std::uint64_t kReservedDescriptors = 64;

// The most connections open at once, whatever the descriptor limit (raised to its hard limit,
// often 524288, at the start): a page and its camera use a handful at a time, and the benchmark
// holds 1,000 idle ones beside its clients. Bounds what a flood of connections costs in memory and
// descriptors; a lower descriptor-based cap still wins.
inline constexpr std::size_t kMaxConnections = 2048;

// After a flood of at least this many connections has dropped to an eighth of its peak, freed
// memory is handed back to the system (malloc_trim): the allocator would otherwise keep the pages
// of thousands of closed connections for ever. Below it what was freed is too little to matter.
inline constexpr std::size_t kTrimAfterPeak = 256;

// How long a client may take from connecting to the end of its request (head and any body), as
// common servers' header timeouts (nginx's client_header_timeout is 60 s). A page's request
// arrives within milliseconds; a client that trickles its head or stays silent must not hold a
// connection for ever. Closed without an answer.
inline constexpr std::chrono::milliseconds kRequestTime{60000};

// How long sending an answer may make no progress because the client does not read, as nginx's
// send_timeout (60 s). A client that never reads a photo would otherwise hold its connection and
// the photo's descriptor for ever. Closed then; the answer counts as not sent.
inline constexpr std::chrono::milliseconds kSendStallTime{60000};

// How long accepting pauses when the process or the system has run out of descriptors.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

// Octets read from a socket at once.
inline constexpr std::size_t kReadChunk = 16384;
// Reads from one connection before the others get their turn.
inline constexpr std::size_t kReadsPerTurn = 16;

// Octets of a served file read from disk and written to the socket at once.
inline constexpr std::size_t kFileChunk = 65536;
// The most one sendfile call is asked to move; the rest follows in later calls.
inline constexpr std::size_t kSendfileMax = std::size_t{1} << 30;

// After a refusal sent before a request body was read, or an answer while octets past the request
// may be unread, what the client still sends is read and dropped for at most this long and this
// many octets, so that closing does not reset the connection before the client has read the
// answer.
inline constexpr std::chrono::milliseconds kLingerTime{2000};
inline constexpr std::size_t kLingerOctets = 1 << 20;

}  // namespace vistrel::http
