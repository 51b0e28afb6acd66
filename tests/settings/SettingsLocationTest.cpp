#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "app/settings/Sources.h"

// Where the settings files and the data folder are: one test of each over this system's cases.
namespace vistrel::settings {
namespace {

using namespace test;  // the shared helpers and cases

class SettingsFilesTest : public testing::TestWithParam<LocationCase> {};

TEST_P(SettingsFilesTest, FollowTheEnvironment) {
    const TSettingsFiles files = SettingsFiles(From(GetParam().env));
    EXPECT_EQ(files.system, GetParam().files.system);
    EXPECT_EQ(files.user, GetParam().files.user);
}

INSTANTIATE_TEST_SUITE_P(Environments, SettingsFilesTest, testing::ValuesIn(LocationCases()),
                         [](const testing::TestParamInfo<LocationCase>& info) {
                             return info.param.name;
                         });

class DataFolderTest : public testing::TestWithParam<DataCase> {};

TEST_P(DataFolderTest, ResolvesTheValue) {
    TSettings settings;
    settings.dataDir = GetParam().dataDir;
    EXPECT_EQ(DataFolder(settings, kExecutableFolder, From(GetParam().env)), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Values, DataFolderTest, testing::ValuesIn(DataCases()),
                         [](const testing::TestParamInfo<DataCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace vistrel::settings
