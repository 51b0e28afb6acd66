#pragma once

#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/Server.h"
#include "tests/support/Files.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempFolder.h"

// What the server tests of every system share: a server on a free port with a handler that answers
// by path, and the answers it gives.
namespace vistrel::http::test {

namespace fs = std::filesystem;
using support::writeFile;

inline const std::string kPhoto = std::string("\xFF\xD8\xFF\xE0 photo \0 bytes \xFF\xD9", 20);
inline constexpr std::size_t kBigSize = 8 << 20;  // far more than the socket buffers hold
// An error text carrying a folder a page asked for: a script, were it written as it is.
inline constexpr std::string_view kMarkup = "Cannot watch \"/m/<svg onload='fetch(1)&&x'>\"";
inline const std::string kEscapedMarkup =
    "Cannot watch &quot;/m/&lt;svg onload=&#39;fetch(1)&amp;&amp;x&#39;&gt;&quot;";

// A server whose handler answers by path, records what reached it, and can hold completions.
class ServerTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = support::makeTempFolder("vistrel-http-");
        writeFile(dir_ / "one.jpg", kPhoto);
        server_.emplace(0, [this](Request request, Completion completion) {
            handle(std::move(request), std::move(completion));
        });
    }

    // Replaces the server with one built with these options.
    void restart(ServerOptions options) {
        server_.reset();
        server_.emplace(
            0,
            [this](Request request, Completion completion) {
                handle(std::move(request), std::move(completion));
            },
            std::move(options));
    }

    void TearDown() override {
        server_.reset();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        fs::remove_all(dir_);
    }

    std::uint16_t port() const { return server_->port(); }

    void handle(Request request, Completion completion) {
        const std::string uri = request.uri;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(request));
        }
        if (uri == "/file") {
            completion(Answer::file((dir_ / "one.jpg").string()));
        } else if (uri == "/gone") {
            completion(Answer::file((dir_ / "gone.jpg").string()));
        } else if (uri == "/big") {
            completion(Answer::file((dir_ / "big.bin").string()));
        } else if (uri == "/error") {
            completion(Answer::error("Fehler \xC3\xBC \xE4\xB8\xAD"));
        } else if (uri == "/markup") {
            completion(Answer::error(std::string(kMarkup)));
        } else if (uri == "/throw") {
            throw std::runtime_error("boom");
        } else if (uri == "/async") {
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, completion] {
                completion(Answer::file((dir_ / "one.jpg").string()));
            });
        } else if (uri == "/notify") {
            Answer answer = Answer::file((dir_ / "one.jpg").string());
            answer.afterSend = [this](bool sent) {
                sent_.set_value(sent);
            };
            completion(std::move(answer));
        } else if (uri == "/hold") {
            std::lock_guard lock(mutex_);
            held_.push_back(completion);
            heldChanged_.notify_all();
        } else if (uri == "/drop") {
            // the completion goes out of scope unused
        } else {
            completion(Answer::statusOnly(404));
        }
    }

    Completion waitForHeld() {
        std::unique_lock lock(mutex_);
        heldChanged_.wait(lock, [this] {
            return !held_.empty();
        });
        return held_.front();
    }

    std::size_t seenCount() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

    fs::path dir_;
    std::optional<Server> server_;
    std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::vector<Request> seen_;         // guarded by mutex_
    std::vector<Completion> held_;      // guarded by mutex_
    std::vector<std::thread> workers_;  // guarded by mutex_ while the server runs
    std::promise<bool> sent_;
};

// Watches the file an answer serves, from before it is served: whether the server has let it go,
// and the connection with it. Linux counts the process's descriptors (the client's socket is all
// that is to be left); Windows, whose reactor makes handles on first use, asks whether any handle
// still has the file open (ServerTestLinux.cpp, ServerTestWindows.cpp).
class ServedFileWatch {
  public:
    explicit ServedFileWatch(fs::path file);
    bool letGo() const;

  private:
    fs::path file_;
    std::size_t descriptorsBefore_ = 0;
};

inline std::string head(const std::string& statusLine, const std::string& middle,
                        bool origin = true) {
    return "HTTP/1.1 " + statusLine + "\r\nConnection: close\r\n" + middle + "Date: *\r\n" +
           (origin ? "Access-Control-Allow-Origin: *\r\n" : "") + "Server: Vistrel\r\n\r\n";
}

inline std::string fileHead(const std::string& name, std::size_t length) {
    return head("200 OK", "Content-Disposition: attachment; filename=\"" + name +
                              "\";\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              std::to_string(length) + "\r\n");
}

inline const std::string kPhotoAnswer = fileHead("one.jpg", kPhoto.size()) + kPhoto;
inline const std::string kNotFound = head("404 Not Found", "Content-Length: 0\r\n");
inline const std::string kOtherMethod = head("200 OK", "Content-Length: 0\r\n", false);
inline const std::string kErrorHead =
    head("500 Internal Server Error",
         "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 10\r\n");

inline std::string refusal(const std::string& statusLine) {
    return head(statusLine, "Content-Length: 0\r\n", false);
}

inline std::string manyHeaders(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "X-Line: " + std::to_string(i) + "\r\n";
    }
    return lines;
}

// Octets that depend on their position, so that a lost, repeated or shifted piece shows.
inline std::string patterned(std::size_t size) {
    std::string octets(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        octets[i] = static_cast<char>(i * 7 % 251);
    }
    return octets;
}

inline ServerOptions withTimes(std::chrono::milliseconds request, std::chrono::milliseconds stall) {
    ServerOptions options;
    options.requestTime = request;
    options.sendStallTime = stall;
    return options;
}

}  // namespace vistrel::http::test
