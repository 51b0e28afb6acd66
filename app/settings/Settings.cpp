#include "app/settings/Settings.h"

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
}

}  // namespace vistrel::settings
