#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/win32/FormWindow.h"
#include "platform/codecs/Decoders.h"
#include "platform/os/ProcessSettings.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "tests/e2e/WireAnswers.h"
#include "tests/imaging/TestImages.h"
#include "tests/program_windows/ProgramProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/TempFolder.h"

// The Windows program driven over HTTP as the web page drives it, with photos written by Windows
// processes into the watched folder: what it answers, what it converts, and when.
namespace vistrel::app::testing {
namespace {

namespace fs = std::filesystem;

std::wstring programPath;
// Beside ProgramTest's port: the two may run at once.
constexpr std::uint16_t kPort = 56932;

// A JPEG of that size with a smooth pattern.
std::vector<std::uint8_t> Photo(std::uint32_t width, std::uint32_t height) {
    return vistrel::testing::encodeJpeg(
        width, height, [width, height](std::uint32_t x, std::uint32_t y) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 255 / width),
                                               static_cast<std::uint8_t>(y * 255 / height), 128};
        });
}

std::pair<std::uint32_t, std::uint32_t> JpegSize(const std::string& body) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                              body.size());
    const support::Picture picture = support::decodeAll(codecs::openJpeg, bytes);
    return {picture.width, picture.height};
}

// A file opened for writing as a camera's software opens it: others may read it meanwhile.
win32::UniqueHandle OpenForWriting(const fs::path& path) {
    return win32::UniqueHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool Append(const win32::UniqueHandle& file, std::span<const std::uint8_t> bytes) {
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

// One program started on a folder of its own, with its standard error kept in a file.
class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(win32::toWide(support::makeTempFolder("e2e")));
        data_ = folder_ / L"data";
        camera_ = folder_ / L"camera";
        errors_ = folder_ / L"errors.txt";
        fs::create_directories(data_);
        fs::create_directories(camera_);
        program_ = StartProgram(
            programPath,
            L"--port " + std::to_wstring(kPort) + L" --data-dir \"" + data_.wstring() + L"\"",
            errors_);
    }
    void TearDown() override {
        if (::WaitForSingleObject(program_.process.get(), 0) != WAIT_OBJECT_0) {
            EndProgram();
        }
        if (HasFailure()) {
            std::error_code missing;
            if (fs::exists(errors_, missing)) {
                std::printf("the program's standard error:\n%s\n",
                            support::readText(errors_).c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    support::HttpAnswer Get(const std::string& target) const { return GetAnswer(kPort, target); }
    std::string Start() const {
        return Get("/start?dir=" + win32::fromWide(camera_.wstring())).body;
    }
    std::string Marker(const wchar_t* name) const {
        return support::readText(data_ / L"temp" / name);
    }

    // How many lines of the program's standard error hold text.
    int Lines(const std::string& text) const {
        const std::string all = support::readText(errors_);
        int count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos;
             at = all.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    bool AwaitLine(const std::string& text) const {
        return WaitUntil([&] {
            return Lines(text) > 0;
        });
    }

    // The photo "/image?index=0" sends once there is one; nothing when it never comes.
    std::optional<support::HttpAnswer> AwaitPhoto() const {
        std::optional<support::HttpAnswer> photo;
        WaitUntil([&] {
            support::HttpAnswer answer = Get("/image?index=0");
            if (answer.body == Marker(L"success.jpg")) {
                return false;
            }
            photo = std::move(answer);
            return true;
        });
        return photo;
    }

    // Asks the form's hidden window to close, as the tray menu's quit does; its exit status.
    long EndProgram() {
        HWND form = nullptr;
        WaitUntil([&] {
            form = FindFormOf(program_.id);
            return form != nullptr;
        });
        if (form == nullptr) {
            ::TerminateProcess(program_.process.get(), 99);
            return -1;
        }
        ::PostMessageW(form, WM_CLOSE, 0, 0);
        return ExitStatus(program_);
    }

    static HWND FindFormOf(DWORD processId) {
        std::pair<DWORD, HWND> search{processId, nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& wanted = *reinterpret_cast<std::pair<DWORD, HWND>*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                ::GetClassNameW(window, name, 64);
                if (owner == wanted.first && std::wstring_view(name) == kFormWindowClass) {
                    wanted.second = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.second;
    }

    fs::path folder_;
    fs::path data_;
    fs::path camera_;
    fs::path errors_;
    TProcess program_;
};

TEST_F(EndToEndTest, CommandsAnswerTheirMarkersOnTheWire) {
    struct Case {
        std::string target;
        const wchar_t* marker;
        const char* fileName;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    const std::string camera = win32::fromWide(camera_.wstring());
    const Case cases[] = {
        {"/start?dir=" + camera, L"version.jpg", "version.jpg", {3, 1}},
        {"/image?index=0", L"success.jpg", "success.jpg", {1, 1}},
        {"/stop", L"success.jpg", "success.jpg", {1, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.target);
        const support::HttpAnswer answer = Get(test.target);
        e2e::ExpectFileAnswer(answer, test.fileName);
        EXPECT_EQ(answer.body, Marker(test.marker));
        EXPECT_EQ(JpegSize(answer.body), test.size);
    }
}

TEST_F(EndToEndTest, ConvertsAPhotoWrittenWholeAndForgetsItAtTheStop) {
    Start();
    support::writeFile(camera_ / L"tall.jpg", Photo(600, 1500));
    const auto photo = AwaitPhoto();
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(photo->header("Content-Type"), "image/jpeg");
    EXPECT_EQ(JpegSize(photo->body), std::make_pair(432u, 1080u));

    // The stop forgets it, and nothing written afterwards is taken.
    EXPECT_EQ(Get("/stop").body, Marker(L"success.jpg"));
    EXPECT_EQ(Get("/image?index=0").body, Marker(L"success.jpg"));
    support::writeFile(camera_ / L"after.jpg", Photo(400, 400));
    // A start elsewhere afterwards sees its own photo only, and is the first it is told of.
    const fs::path other = folder_ / L"other";
    fs::create_directories(other);
    Get("/start?dir=" + win32::fromWide(other.wstring()));
    support::writeFile(other / L"next.jpg", Photo(500, 400));
    const auto next = AwaitPhoto();
    ASSERT_TRUE(next);
    EXPECT_EQ(JpegSize(next->body), std::make_pair(500u, 400u));
    EXPECT_EQ(Get("/image?index=1").body, Marker(L"success.jpg"));
}

// A photo its writer still holds open is not served before the writer closes it, however long
// that takes; then it is. Written in two parts, or whole and kept open (a held file).
TEST_F(EndToEndTest, WaitsForTheWriterToClose) {
    struct Case {
        const wchar_t* name;
        bool inParts;
    };
    const Case cases[] = {{L"slow.jpg", true}, {L"held.jpg", false}};
    Start();
    for (const Case& test : cases) {
        SCOPED_TRACE(win32::fromWide(test.name));
        const std::vector<std::uint8_t> photo = Photo(640, 480);
        const std::size_t half = test.inParts ? photo.size() / 2 : photo.size();
        const fs::path path = camera_ / test.name;
        win32::UniqueHandle file = OpenForWriting(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(Append(file, std::span(photo).first(half)));
        // Said once the pass has found it held for a while: all that time it was not served.
        EXPECT_TRUE(AwaitLine("waiting for " + win32::fromWide(path.wstring()) +
                              " to be closed by its writer"));
        EXPECT_EQ(Get("/image?index=0").body, Marker(L"success.jpg"));
        ASSERT_TRUE(Append(file, std::span(photo).subspan(half)));
        file.reset();
        const auto served = AwaitPhoto();
        ASSERT_TRUE(served);
        EXPECT_EQ(JpegSize(served->body), std::make_pair(640u, 480u));
        Get("/stop");
        Start();
    }
}

// Asked to end while a photo is being converted, it lets the pass finish and ends with 0,
// leaving no half-written file in its working folder.
TEST_F(EndToEndTest, EndsInOrderWithAPassUnderWay) {
    Start();
    support::writeFile(camera_ / L"large.jpg", Photo(4000, 3000));
    // The notices are balloons here, not lines: the close follows the write at once, and the
    // conversion, which takes a while for so large a photo, is most likely under way.
    EXPECT_EQ(EndProgram(), 0);
    for (const auto& entry : fs::directory_iterator(data_ / L"temp")) {
        const std::wstring name = entry.path().filename().wstring();
        EXPECT_TRUE(name == L"version.jpg" || name == L"success.jpg" ||
                    (name.size() == 22 && name.ends_with(L".jpg")))
            << entry.path().string();
    }
}

}  // namespace
}  // namespace vistrel::app::testing

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: end_to_end_windows_tests PATH-OF-VISTREL.EXE\n", stderr);
        return 2;
    }
    vistrel::app::testing::programPath = vistrel::app::testing::ProgramPathFromArgument(argv[1]);
    vistrel::os::setProcessSettings();
    return RUN_ALL_TESTS();
}
