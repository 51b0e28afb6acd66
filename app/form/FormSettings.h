#pragma once

#include <string>
#include <vector>

#include "app/settings/Settings.h"
#include "platform/http/Server.h"

namespace vistrel::app {

// The server's options without settings: every interface, the program's port, every page.
inline http::ServerOptions DefaultServerOptions() {
    http::ServerOptions options;
    options.address = settings::kDefaultListen;
    options.port = settings::kDefaultPort;
    return options;
}

// What the form runs with, from the settings; the defaults are the program's behaviour without
// any.
struct TFormSettings {
    http::ServerOptions server = DefaultServerOptions();
    // The folder that holds the working folder temp/, ending with "/"; empty: the executable's.
    std::string dataFolder;
    // Folders "/start" may watch, and below them (see TAllowedFolders); empty: every folder.
    std::vector<std::string> allowedFolders;
};

}  // namespace vistrel::app
