#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/form/ProgramSettings.h"

namespace vistrel::app {
namespace {

// Lines go where the shell keeps its log, escaped: an option is outside text.
TEST(ProgramSettingsTest, ABadOptionEndsTheProgramWithALineToTheShellsLog) {
    std::vector<std::string> lines;
    TFormSettings settings;
    std::vector<std::string> toolkitArguments;
    const auto status = ReadProgramSettings({"vistrel", "--bogus\x1b"}, settings, toolkitArguments,
                                            [&lines](const std::string& line) {
                                                lines.push_back(line);
                                            });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(lines, std::vector<std::string>{"vistrel: unknown option --bogus\\x1B"});
}

// What a shell without a toolkit does with the arguments left for one (the program's name
// first): refused as any unknown option.
TEST(ProgramSettingsTest, ArgumentsLeftForAToolkitAreRefusedWhereThereIsNone) {
    struct Case {
        const char* name;
        std::vector<std::string> toolkitArguments;
        std::optional<int> status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"none", {"vistrel"}, std::nullopt, {}},
        {"not even the name", {}, std::nullopt, {}},
        {"one", {"vistrel", "-platform", "offscreen"}, 2, {"vistrel: unknown option -platform"}},
        {"escaped", {"vistrel", "-a\n"}, 2, {"vistrel: unknown option -a\\x0A"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> lines;
        EXPECT_EQ(RefuseToolkitArguments(test.toolkitArguments,
                                         [&lines](const std::string& line) {
                                             lines.push_back(line);
                                         }),
                  test.status);
        EXPECT_EQ(lines, test.lines);
    }
}

}  // namespace
}  // namespace vistrel::app
