// The settings file parser over any text, and the command-line parser over the same text split
// into arguments at its line ends: each either accepts or throws TSettingsError.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/CommandLine.h"
#include "app/settings/SettingsFile.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every value taken is one the parsers accept again.
void checkSettings(const vistrel::settings::TSettingsLayer& layer) {
    if (layer.port) {
        require(*layer.port >= 1);
    }
    std::string text;
    if (layer.listen) {
        text += "listen = " + *layer.listen + "\n";
    }
    if (layer.dataDir) {
        text += "data-dir = " + *layer.dataDir + "\n";
    }
    for (const auto* list : {&layer.allowFolders, &layer.allowOrigins}) {
        if (*list) {
            for (const std::string& value : **list) {
                require(!value.empty());
            }
        }
    }
    vistrel::settings::ParseSettingsText(text, "again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        checkSettings(vistrel::settings::ParseSettingsText(text, "fuzz.conf"));
    } catch (const vistrel::settings::TSettingsError&) {
    }

    std::vector<std::string> arguments{"vistrel"};
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    try {
        const auto line = vistrel::settings::ParseCommandLine(arguments);
        require(!line.passOn.empty() && line.passOn.front() == "vistrel");
        checkSettings(line.layer);
    } catch (const vistrel::settings::TSettingsError&) {
    }
    return 0;
}
