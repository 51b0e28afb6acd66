#pragma once

#include <string>
#include <vector>

#include "platform/http/Request.h"

namespace vistrel::http {

// Which web pages may read the answers, decided per request from its Origin header. Without
// allowed origins every page may ("*"). With them, a request from an origin among them gets its
// own origin back, one from another origin is refused, and one without Origin (an <img>, curl) is
// served without the header. Immutable once made; read on the network thread.
class OriginPolicy {
  public:
    struct Verdict {
        bool refuse = false;      // answer 403 without reaching the handler
        std::string allowOrigin;  // Access-Control-Allow-Origin's value; empty: no such header
        bool varyOrigin = false;  // the answer depends on Origin: "Vary: Origin"
    };

    OriginPolicy() = default;
    // Origins as "scheme://host[:port]", compared without regard to ASCII case.
    explicit OriginPolicy(std::vector<std::string> allowed);

    Verdict judge(const Request& request) const;

  private:
    std::vector<std::string> allowed_;
};

}  // namespace vistrel::http
