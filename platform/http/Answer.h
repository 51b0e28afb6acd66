#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/os/HeldFolder.h"

namespace vistrel::http {

// What the handler answers to a request that reached it. Every such answer carries
// "Access-Control-Allow-Origin" as the server's OriginPolicy says ("*" without allowed origins).
struct Answer {
    enum class Kind {
        Status,  // a status without a body, e.g. 404
        File,    // 200 with the file at path (or named path in folder) as attachment
        Error,   // 500 with message (UTF-8) as ISO-8859-1 text
    };

    Kind kind = Kind::Status;
    int status = 404;
    std::string path;
    std::string message;
    // When set, path is an entry of this folder, opened in it without following a link; a folder
    // that holds nothing holds no file. Otherwise path is opened as it is.
    std::shared_ptr<const os::HeldFolder> folder;

    // Called once on the network thread: true when every octet of the answer has been written,
    // false when the client went away, a write failed, or the file could not be read. Not called
    // when the server stopped before the answer reached it. Must not block.
    std::function<void(bool sent)> afterSend;

    static Answer statusOnly(int status) { return Answer{Kind::Status, status, {}, {}, {}, {}}; }
    static Answer file(std::string path) {
        return Answer{Kind::File, 200, std::move(path), {}, {}, {}};
    }
    static Answer fileIn(std::shared_ptr<const os::HeldFolder> folder, std::string name) {
        return Answer{Kind::File, 200, std::move(name), {}, std::move(folder), {}};
    }
    static Answer error(std::string message) {
        return Answer{Kind::Error, 500, {}, std::move(message), {}, {}};
    }
};

}  // namespace vistrel::http
