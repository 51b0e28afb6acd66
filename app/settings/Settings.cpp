#include "app/settings/Settings.h"

#include "platform/http/IpLiteral.h"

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
    const auto literal = http::readIpAddress(address);
    return literal && http::isUnspecified(*literal);
}

}  // namespace

bool AnyLimit(const TSettings& settings) {
    return !IsEveryInterface(settings.listen) || !settings.allowFolders.empty() ||
           !settings.allowOrigins.empty() || !settings.allowHosts.empty();
}

}  // namespace vistrel::settings
