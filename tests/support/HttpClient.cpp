#include "tests/support/HttpClient.h"

#include <algorithm>
#include <stdexcept>

namespace vistrel::support {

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
    while (at < headEnd) {
        const std::size_t lineStart = at + 2;
        const std::size_t lineEnd = raw.find("\r\n", lineStart);
        const std::string line = raw.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        answer.headers.emplace_back(line.substr(0, colon), value);
        at = lineEnd;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

}  // namespace vistrel::support
