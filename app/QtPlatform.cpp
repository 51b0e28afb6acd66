#include "QtPlatform.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vistrel::app {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool UserChosePlatform(int argc, char** argv) {
    if (IsSet("QT_QPA_PLATFORM")) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ChooseQtPlatform(int argc, char** argv) {
    if (UserChosePlatform(argc, argv)) {
        return;
    }
    std::string platforms;
    if (IsSet("WAYLAND_DISPLAY")) {
        platforms += "wayland;";
    }
    if (IsSet("DISPLAY")) {
        platforms += "xcb;";
    }
    platforms += "offscreen";
    // Runs in main before any thread exists, so changing the environment is safe here.
    setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
}

}  // namespace vistrel::app
