/*
 * Drives a test connection over the per-system socket calls and splits the answer into its parts.
 * A RawClient is connected once its constructor returns; send and readAll then loop over single
 * calls, turning each Outcome into a retry, a return or an exception. exchange joins these into
 * one request and its answer, and parseAnswer takes such text apart without touching a socket.
 * Since readAll runs until the server closes, a connection the server keeps open but silent ends
 * in the timeout exception.
 */
#include "tests/support/HttpClient.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/http/SocketAddress.h"
#include "tests/support/ClientSocket.h"

namespace vistrel::support {
namespace {

using client::Outcome;

// Reads give up after this long without an octet: a guard against a hang only.
constexpr int kPatienceSeconds = 60;

asio::ip::tcp::endpoint socketAddressOf(const Endpoint& endpoint) {
    const auto address = http::socketAddressOf(endpoint.address, endpoint.port);
    if (!address) {
        throw std::invalid_argument("not an address: " + endpoint.address);
    }
    return *address;
}

}  // namespace

RawClient::RawClient(const Endpoint& endpoint, int receiveBuffer) {
    const asio::ip::tcp::endpoint address = socketAddressOf(endpoint);
    socket_ = client::streamSocket(address.protocol());
    // Set before connecting, because TCP settles its window scale in the handshake. Zero or less
    // keeps the system's default size.
    if (receiveBuffer > 0) {
        client::setReceiveBuffer(socket_, receiveBuffer);
    }
    client::setPatience(socket_, kPatienceSeconds);
    if (const auto connected = client::connectTo(socket_, address);
        connected.outcome != Outcome::Done) {
        throw std::system_error(connected.error, "connect");
    }
}

void RawClient::send(std::string_view octets) {
    while (!octets.empty()) {
        const auto sent = client::sendSome(socket_, octets);
        if (sent.outcome == Outcome::Interrupted) {
            continue;
        }
        if (sent.outcome != Outcome::Done) {
            return;
        }
        // One call may take only a part: after 3 of 10 octets, the next call starts at the fourth.
        octets.remove_prefix(sent.count);
    }
}

std::string RawClient::readAll() {
    std::string received;
    char buffer[65536];
    for (;;) {
        const auto got = client::receiveSome(socket_, buffer);
        switch (got.outcome) {
            case Outcome::Done:
                received.append(buffer, got.count);
                break;
            case Outcome::Interrupted:
                // Leaves only the switch, so the loop receives again with what has come so far
                // kept.
                break;
            case Outcome::Ended:
                return received;
            case Outcome::TimedOut:
                throw std::runtime_error("the server neither answered nor closed");
            default:
                throw std::system_error(got.error, "recv");
        }
    }
}

bool RawClient::ended() {
    return client::closedByServer(socket_);
}

void RawClient::abort() {
    // The option must be set while the socket is still open, since it takes effect at the close
    // that follows.
    client::resetOnClose(socket_);
    socket_.reset();
}

bool connects(const Endpoint& endpoint) {
    const asio::ip::tcp::endpoint address = socketAddressOf(endpoint);
    const http::UniqueSocket socket = client::streamSocket(address.protocol());
    const auto connected = client::connectTo(socket, address);
    // A refusal is an answer here, not an error; any other failure leaves the question open and so
    // throws.
    if (connected.outcome == Outcome::Refused) {
        return false;
    }
    if (connected.outcome != Outcome::Done) {
        throw std::system_error(connected.error, "connect " + endpoint.address);
    }
    return true;
}

std::string exchange(const Endpoint& endpoint, std::string_view request) {
    RawClient client(endpoint);
    client.send(request);
    return client.readAll();
}

std::string exchange(std::uint16_t port, std::string_view request) {
    return exchange(Endpoint{"127.0.0.1", port}, request);
}

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Given both ends of both names, std::equal also compares their lengths, so "Content" does
        // not match "Content-Type". Only A to Z are folded, whatever the locale.
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
                const auto lower = [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                };
                return lower(a) == lower(b);
            })) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> HttpAnswer::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return names;
}

HttpAnswer parseAnswer(const std::string& raw) {
    HttpAnswer answer;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        throw std::runtime_error("answer without a complete head: " + raw);
    }
    std::size_t at = raw.find("\r\n");
    answer.statusLine = raw.substr(0, at);
    // at stands on the line break before the next header. In "S\r\nA: b\r\n\r\nhi" headEnd is 7:
    // at starts at 1, the line runs from 3 to 7, and at becomes 7, which ends the loop. The body
    // starts at 7 + 4 = 11.
    while (at < headEnd) {
        const std::size_t lineStart = at + 2;
        const std::size_t lineEnd = raw.find("\r\n", lineStart);
        const std::string line = raw.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        // A line without a colon is kept whole as the name, with an empty value.
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        answer.headers.emplace_back(line.substr(0, colon), value);
        at = lineEnd;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

}  // namespace vistrel::support
