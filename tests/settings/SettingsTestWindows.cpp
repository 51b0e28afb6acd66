#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "SettingsTestSupport.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/Sources.h"
#include "app/settings/Values.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

// The settings' Windows facts: where the files are, what an absolute folder is, pipes and devices,
// UTF-16 names.
namespace vistrel::settings {

std::string test::AbsoluteFolder(std::string_view relative) {
    std::string folder = "C:\\" + std::string(relative);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

std::vector<test::LocationCase> test::LocationCases() {
    return {LocationCase{
                "known_folders",
                {{"ProgramData", "C:\\ProgramData"}, {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}},
                {"C:\\ProgramData\\Vistrel\\vistrel.conf",
                 "C:\\Users\\u\\AppData\\Roaming\\Vistrel\\vistrel.conf"}},
            LocationCase{"ending_with_separators",
                         {{"ProgramData", "D:\\Data\\"}, {"APPDATA", "E:/Roaming/"}},
                         {"D:\\Data\\Vistrel\\vistrel.conf", "E:/Roaming/Vistrel\\vistrel.conf"}},
            LocationCase{"system_override",
                         {{"VISTREL_SYSTEM_CONFIG", "C:\\t\\s.conf"}, {"APPDATA", "C:\\r"}},
                         {"C:\\t\\s.conf", "C:\\r\\Vistrel\\vistrel.conf"}}};
}

const char* const test::kExecutableFolder = "C:\\Program Files\\Vistrel";

std::vector<test::DataCase> test::DataCases() {
    return {
        DataCase{"default_is_beside_the_executable", "", {}, "C:\\Program Files\\Vistrel\\"},
        DataCase{"absolute", "D:\\vistrel", {}, "D:\\vistrel\\"},
        DataCase{"absolute_with_slash", "D:/vistrel/", {}, "D:/vistrel/"},
        DataCase{"share", "\\\\server\\photos", {}, "\\\\server\\photos\\"},
        DataCase{"home_relative", "~/photos", {{"HOME", "C:\\Users\\u"}}, "C:\\Users\\u\\photos\\"},
        DataCase{"cache",
                 "cache",
                 {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}},
                 "C:\\Users\\u\\AppData\\Local\\Vistrel\\"}};
}

namespace {

using namespace test;  // the shared helpers

TEST_F(SettingsSourcesTest, OnlyARegularFileIsRead) {
    std::filesystem::create_directory(files_.user);
    try {
        LoadSettings(files_, {});
        FAIL() << "accepted";
    } catch (const TSettingsError& error) {
        EXPECT_EQ(error.what(), files_.user + ": not a regular file");
    }
    // A pipe whose other end never writes, and a device: neither holds the start.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\vistrel-settings-test-" + std::to_wstring(::GetCurrentProcessId());
    const win32::UniqueHandle pipe(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                                      PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                                      nullptr));
    ASSERT_TRUE(pipe);
    for (const std::string& path : {win32::fromWide(pipeName), std::string("\\\\.\\NUL")}) {
        SCOPED_TRACE(path);
        files_.user = path;
        EXPECT_THROW(LoadSettings(files_, {}), TSettingsError);
    }
}

// The path is UTF-8 inside and UTF-16 at the API: a name beyond ASCII must name the same file.
TEST_F(SettingsSourcesTest, NameBeyondAsciiIsRead) {
    const std::string name = folder_ + "\\\xE8\xA8\xAD\xE5\xAE\x9A-\xC3\xBC.conf";
    {
        const win32::UniqueHandle file(::CreateFileW(win32::toWide(name).c_str(), GENERIC_WRITE, 0,
                                                     nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        const char text[] = "port = 56790\n";
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.get(), text, sizeof text - 1, &written, nullptr));
    }
    EXPECT_EQ(ReadSettingsFile(name).port, std::uint16_t{56790});
    // Not UTF-8: no file can have that name, and the error says so instead of reading another.
    EXPECT_THROW(ReadSettingsFile(folder_ + "\\\xFF.conf"), TSettingsError);
}

TEST(SettingsFilesErrorTest, UnknownFoldersAreAnError) {
    EXPECT_THROW(SettingsFiles(From({{"ProgramData", "C:\\ProgramData"}})), TSettingsError);
    EXPECT_THROW(SettingsFiles(From({{"APPDATA", "C:\\r"}})), TSettingsError);
}

TEST(DataFolderErrorTest, CacheWithoutTheLocalFolderIsAnError) {
    TSettings settings;
    settings.dataDir = "cache";
    EXPECT_THROW(DataFolder(settings, "C:\\Vistrel\\", From({{"HOME", "C:\\Users\\u"}})),
                 TSettingsError);
}

// A folder that depends on the current drive or folder would change with how the program starts.
TEST(FolderValueTest, OnlyFoldersWithoutABaseAreTaken) {
    for (const char* taken : {"C:\\camera", "c:/camera", "\\\\server\\share", "~", "~/camera"}) {
        TSettingsLayer layer;
        EXPECT_EQ(SetValue(layer, "allow-folder", taken), std::nullopt) << taken;
    }
    for (const char* refused : {"camera", "C:camera", "\\camera", "/camera", "\\\\", ""}) {
        TSettingsLayer layer;
        EXPECT_NE(SetValue(layer, "allow-folder", refused), std::nullopt) << refused;
    }
}

// The known folders come from the system, whatever the variables say; other names from the
// environment, converted from UTF-16.
TEST(ProcessEnvironmentTest, KnownFoldersAndVariables) {
    for (const char* name : {"HOME", "ProgramData", "APPDATA", "LOCALAPPDATA"}) {
        const auto folder = ProcessEnvironment(name);
        ASSERT_TRUE(folder) << name;
        EXPECT_TRUE(folder->size() >= 3 && (*folder)[1] == ':') << name << ": " << *folder;
    }
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VISTREL_TEST_VARIABLE", L"C:\\\u00FC\u4E2D"));
    EXPECT_EQ(ProcessEnvironment("VISTREL_TEST_VARIABLE"), "C:\\\xC3\xBC\xE4\xB8\xAD");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VISTREL_TEST_VARIABLE", nullptr));
    EXPECT_EQ(ProcessEnvironment("VISTREL_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace vistrel::settings
