#pragma once

#include <string>
#include <vector>

#include "Version.h"
#include "app/settings/Settings.h"

namespace vistrel::settings {

// The program's own options, read before Qt sees the arguments.
struct TCommandLine {
    enum class TAction { Run, Help, Version };
    TAction action = TAction::Run;
    TSettingsLayer layer;
    // The program name and every argument that is not ours, in order, for Qt: Qt's options have
    // one dash ("-platform offscreen"), ours two.
    std::vector<std::string> passOn;
};

// GNU style: "--name value" or "--name=value" for every key of Values.h, and "--help",
// "--version". Everything after "--" is passed on. Throws TSettingsError naming the first unknown
// option or bad value.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text "--help" prints: every option with its default.
std::string UsageText();

// What "--version" prints.
inline constexpr char kVersionText[] = "Vistrel " VISTREL_VERSION "\n";

}  // namespace vistrel::settings
