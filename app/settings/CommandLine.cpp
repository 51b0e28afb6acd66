#include "app/settings/CommandLine.h"

#include <algorithm>
#include <string_view>

#include "app/settings/Places.h"
#include "app/settings/Values.h"

namespace vistrel::settings {

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine result;
    bool help = false;
    bool version = false;
    std::size_t i = 0;
    if (!arguments.empty()) {
        result.passOn.push_back(arguments[0]);
        i = 1;
    }
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            result.passOn.insert(result.passOn.end(), arguments.begin() + static_cast<long>(i) + 1,
                                 arguments.end());
            break;
        }
        if (!argument.starts_with("--")) {
            result.passOn.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? equals : equals - 2);
        const std::string option = "--" + name;
        if (name == "help" || name == "version") {
            if (equals != std::string::npos) {
                throw TSettingsError("option " + option + " takes no value");
            }
            (name == "help" ? help : version) = true;
            continue;
        }
        if (!IsKey(name)) {
            throw TSettingsError("unknown option " + option);
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            throw TSettingsError("option " + option + " needs a value");
        }
        if (const auto problem = SetValue(result.layer, name, value)) {
            throw TSettingsError("bad value \"" + value + "\" for " + option + ": " + *problem);
        }
    }
    if (help) {
        result.action = TCommandLine::TAction::Help;
    } else if (version) {
        result.action = TCommandLine::TAction::Version;
    }
    return result;
}

std::string UsageText() {
    std::string text = std::string("Usage: vistrel [OPTION]...") + kUsageToolkitOptions +
                       "\n"
                       "Hands the camera's photos to the web page over HTTP.\n"
                       "\n";
    for (const TKey& key : Keys()) {
        text.append("  --").append(key.name).append(" ").append(key.argument);
        for (std::string_view help = key.help; !help.empty();) {
            const std::size_t end = std::min(help.find('\n'), help.size());
            text.append("\n      ").append(help.substr(0, end));
            help.remove_prefix(std::min(end + 1, help.size()));
        }
        text.append("\n      default: ").append(key.defaultText).append("\n");
    }
    text.append(
            "  --help\n      this text\n"
            "  --version\n      the program's name and version\n"
            "\n"
            "Every option can also be set in ")
        .append(kUsageSettingsFiles)
        .append(
            ", one\n"
            "\"key = value\" a line (the option's name without \"--\"); the user's\n"
            "file wins over the system's and the command line over both.\n")
        .append(kUsageToolkitHelp);
    return text;
}

}  // namespace vistrel::settings
