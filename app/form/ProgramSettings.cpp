#include "app/form/ProgramSettings.h"

#include <cstdio>

#include "app/core/LogText.h"
#include "app/core/WorkingFolder.h"
#include "app/settings/CommandLine.h"
#include "app/settings/Sources.h"

namespace vistrel::app {
namespace {

// The settings may name folders with control characters in them.
void WriteLine(const TLineWriter& writeLine, const std::string& line) {
    if (writeLine) {
        writeLine(EscapeControls(line));
        return;
    }
    const std::string text = EscapeControls(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::optional<int> ReadProgramSettings(const std::vector<std::string>& arguments,
                                       TFormSettings& form,
                                       std::vector<std::string>& toolkitArguments,
                                       const TLineWriter& writeLine) {
    using settings::TCommandLine;
    try {
        const TCommandLine line = settings::ParseCommandLine(arguments);
        if (line.action == TCommandLine::TAction::Help) {
            std::fputs(settings::UsageText().c_str(), stdout);
            return 0;
        }
        if (line.action == TCommandLine::TAction::Version) {
            std::fputs(settings::kVersionText, stdout);
            return 0;
        }
        const settings::TEnvironment environment = settings::ProcessEnvironment;
        const settings::TSettings chosen =
            settings::LoadSettings(settings::SettingsFiles(environment), line.layer);
        form.server = DefaultServerOptions();
        form.server.address = chosen.listen;
        form.server.port = chosen.port;
        form.server.allowedOrigins = chosen.allowOrigins;
        if (settings::AnyLimit(chosen)) {
            // A limit a rebound name could step around holds only with the Host checked.
            form.server.allowedHosts = chosen.allowHosts;
        }
        form.dataFolder = settings::DataFolder(chosen, ExecutableFolder(), environment);
        form.allowedFolders.clear();
        for (const std::string& folder : chosen.allowFolders) {
            form.allowedFolders.push_back(settings::ExpandHome(folder, environment));
        }
        toolkitArguments = line.passOn;
        // One line for the journal: what this run serves and where it keeps its photos.
        WriteLine(writeLine, settings::DescribeSettings(chosen, form.dataFolder));
        return std::nullopt;
    } catch (const settings::TSettingsError& error) {
        WriteLine(writeLine, std::string("vistrel: ") + error.what());
        return settings::kUsageExitStatus;
    }
}

std::optional<int> RefuseToolkitArguments(const std::vector<std::string>& toolkitArguments,
                                          const TLineWriter& writeLine) {
    // The first is the program's name.
    if (toolkitArguments.size() <= 1) {
        return std::nullopt;
    }
    WriteLine(writeLine, "vistrel: unknown option " + toolkitArguments[1]);
    return settings::kUsageExitStatus;
}

}  // namespace vistrel::app
