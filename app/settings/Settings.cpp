#include "app/settings/Settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace vistrel::settings {

const char* const kDefaultDataDir = VISTREL_DEFAULT_DATA_DIR;

void Apply(const TSettingsLayer& layer, TSettings& settings) {
    if (layer.port) {
        settings.port = *layer.port;
    }
    if (layer.listen) {
        settings.listen = *layer.listen;
    }
    if (layer.dataDir) {
        settings.dataDir = *layer.dataDir;
    }
    if (layer.allowFolders) {
        settings.allowFolders = *layer.allowFolders;
    }
    if (layer.allowOrigins) {
        settings.allowOrigins = *layer.allowOrigins;
    }
    if (layer.allowHosts) {
        settings.allowHosts = *layer.allowHosts;
    }
}

namespace {

bool IsEveryInterface(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return v4.s_addr == htonl(INADDR_ANY);
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 &&
           std::memcmp(&v6, &in6addr_any, sizeof v6) == 0;
}

}  // namespace

bool AnyLimit(const TSettings& settings) {
    return !IsEveryInterface(settings.listen) || !settings.allowFolders.empty() ||
           !settings.allowOrigins.empty() || !settings.allowHosts.empty();
}

}  // namespace vistrel::settings
