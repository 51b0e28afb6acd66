#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/Request.h"

namespace vistrel::http {

// Which web pages may use the server, decided per request from its Origin header and, where a
// browser marks a request as coming from another site (Sec-Fetch-Site: cross-site or same-site)
// without an Origin (an <img>), from the origin of its Referer. Without allowed origins every page
// may ("*"). With them, a request from an allowed origin gets its own origin back; one from another
// origin is refused. One without Origin is served without the header when a browser marked it as
// coming from nowhere or from the same origin (Sec-Fetch-Site: none or same-origin), or when its
// Referer's origin is allowed; it is refused otherwise, also when it shows no origin at all (no
// fetch metadata, no Referer): browsers send fetch metadata only to trustworthy addresses, so a
// page that reaches the server by a name or a LAN address over plain HTTP cannot be told from the
// allowed one, and the limit fails closed. Immutable once made; read on the network thread.
class OriginPolicy {
  public:
    struct Verdict {
        bool refuse = false;      // answer 403 without reaching the handler
        std::string allowOrigin;  // Access-Control-Allow-Origin's value; empty: no such header
        bool varyOrigin = false;  // the answer depends on Origin: "Vary: Origin"
    };

    OriginPolicy() = default;
    // Origins as "scheme://host[:port]", compared without regard to ASCII case and with the
    // scheme's default port (443 for https, 80 for http) the same as none.
    explicit OriginPolicy(std::vector<std::string> allowed);

    Verdict judge(const Request& request) const;

  private:
    bool allows(std::string_view origin) const;

    std::vector<std::string> allowed_;  // each as normalOrigin() gives it
};

// An origin lower-cased, without the default port of its scheme: "HTTPS://A.example:443" and
// "https://a.example" are one origin. Text that is no http or https origin comes back lower-cased.
std::string normalOrigin(std::string_view origin);

// The origin of a URL ("https://a.example/page?x" gives "https://a.example"); empty when it has no
// "scheme://" or holds user information.
std::string_view originOfUrl(std::string_view url);

}  // namespace vistrel::http
