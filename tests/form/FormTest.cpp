#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "EveryoneMayWrite.h"
#include "FormFakes.h"
#include "app/core/PathText.h"
#include "app/form/UnitMain.h"
#include "app/form/UserTexts.h"
#include "imaging/MarkerImage.h"
#include "platform/os/Utf8Path.h"
#include "tests/support/Files.h"
#include "tests/support/HttpClient.h"

namespace vistrel::app::test {
namespace {

namespace fs = std::filesystem;

// The form ends the folders it names with the system's separator.
const std::string kSeparator(1, PathSeparator());

// The form with a fake shell and watcher in a folder of its own; its server listens on a free
// loopback port. Runs on the test's thread, which plays the UI thread.
class FormProgram {
  public:
    // name: the start of the folder's name, UTF-8.
    explicit FormProgram(const std::string& name = "vistrel-form-") {
        static int made = 0;
        root_ = fs::temp_directory_path() /
                os::utf8Path(name + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "camera");
        fs::create_directories(root_ / "other");
    }
    ~FormProgram() {
        form.reset();
        if (client_.joinable()) {
            client_.join();
        }
        fs::remove_all(root_);
    }
    FormProgram(const FormProgram&) = delete;
    FormProgram& operator=(const FormProgram&) = delete;

    std::string path(const std::string& name) const {
        return os::utf8Of(root_ / os::utf8Path(name));
    }

    TFormSettings settings() const {
        TFormSettings settings;
        settings.server.address = "127.0.0.1";
        settings.server.port = 0;
        settings.dataFolder = path("data") + "/";
        return settings;
    }

    void create(const TFormSettings& settings) {
        form = std::make_unique<TfrmMain>(
            shell,
            [this](std::function<void(std::function<void()>)>) {
                return std::make_unique<FakeWatch>(watch);
            },
            settings);
        form->FormCreate();
    }

    // Started, with the command gate open as the event loop's first task opens it.
    void start(const TFormSettings& settings) {
        create(settings);
        ASSERT_TRUE(form->Started());
        shell.runQueued();
    }

    // Sends a GET from a client thread; the answer waits for the test to run the command.
    void send(const std::string& target) {
        done_ = false;
        client_ = std::thread([this, target, port = form->ServerPort()] {
            raw_ =
                support::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            done_ = true;
            shell.Post([] {});  // wakes the test's thread
        });
    }

    // Runs the form's tasks until the client has its answer.
    support::HttpAnswer finish() {
        const bool answered = shell.runUntil([this] {
            return done_.load();
        });
        client_.join();
        if (!answered) {
            throw std::runtime_error("no answer");
        }
        return support::parseAnswer(raw_);
    }

    support::HttpAnswer get(const std::string& target) {
        send(target);
        return finish();
    }

    // Runs the form's tasks until the notice count reaches count.
    void waitForNotices(std::size_t count) {
        ASSERT_TRUE(shell.runUntil([this, count] {
            return shell.notices.size() >= count;
        }));
    }

    std::string tempFile(const std::string& name) const {
        return support::readText(root_ / "data" / "temp" / os::utf8Path(name));
    }

    // The names in the working folder.
    std::set<std::string> tempNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "temp")) {
            names.insert(os::utf8Of(entry.path().filename()));
        }
        return names;
    }

    FakeShell shell;
    FakeWatchState watch;
    std::unique_ptr<TfrmMain> form;

  private:
    fs::path root_;
    std::thread client_;
    std::atomic<bool> done_{false};
    std::string raw_;  // written by the client thread before done_
};

bool Refused(const support::HttpAnswer& answer) {
    return answer.statusLine.find(" 500 ") != std::string::npos &&
           answer.body.find("not accepting commands") != std::string::npos;
}

TEST(FormStartTest, OutcomesOfTheStartOrder) {
    struct Case {
        const char* name;
        std::function<void(FormProgram&, TFormSettings&)> prepare;
        int status;
        std::vector<Shown> boxes;  // each box's text begins with the one given
        std::vector<Shown> notices;
        bool listens;
    };
    const Case cases[] = {
        {"starts",
         [](FormProgram&, TFormSettings&) {},
         0,
         {},
         {{texts::kNoticeTitle, texts::kStarted}},
         true},
        {"cannot listen",
         [](FormProgram&, TFormSettings& settings) {
             settings.server.address = "192.0.2.1";  // documentation range: on no machine
         },
         TfrmMain::kCannotListenExitStatus,
         {{texts::kErrorCaption, texts::kCannotStart}},
         {},
         false},
        {"working folder others may write",
         [](FormProgram& program, TFormSettings&) {
             const std::string temp = program.path("data/temp");
             fs::create_directory(temp);
             LetEveryoneWrite(temp);
         },
         1,
         {{texts::kErrorCaption, texts::kUnsafeWorkingFolder}},  // and why
         {},
         true},
        {"working folder cannot be made",
         [](FormProgram& program, TFormSettings& settings) {
             support::writeFile(program.path("file"), std::string_view("x"));
             settings.dataFolder = program.path("file") + "/";
         },
         1,
         {{texts::kErrorCaption, texts::kCannotCreateTempFiles}},
         {},
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormProgram program;
        TFormSettings settings = program.settings();
        test.prepare(program, settings);
        program.create(settings);
        const bool started = test.status == 0;
        EXPECT_EQ(program.form->Started(), started);
        EXPECT_EQ(program.form->ExitStatus(), test.status);
        ASSERT_EQ(program.shell.boxes.size(), test.boxes.size());
        for (std::size_t i = 0; i < test.boxes.size(); ++i) {
            EXPECT_EQ(program.shell.boxes[i].caption, test.boxes[i].caption);
            EXPECT_TRUE(program.shell.boxes[i].text.starts_with(test.boxes[i].text))
                << program.shell.boxes[i].text;
        }
        if (test.boxes.size() == 1 && test.boxes[0].text == texts::kUnsafeWorkingFolder) {
            // The reason follows, as in the log.
            EXPECT_GT(program.shell.boxes[0].text.size(),
                      std::string_view(texts::kUnsafeWorkingFolder).size());
        }
        EXPECT_EQ(program.shell.notices, test.notices);
        EXPECT_EQ(program.shell.trayShown, started ? 1 : 0);
        // Only a folder that cannot be made is tried again.
        EXPECT_EQ(program.shell.pauses > 0,
                  test.boxes.size() == 1 && test.boxes[0].text == texts::kCannotCreateTempFiles);
        EXPECT_EQ(program.form->ServerPort() != 0, test.listens);
        if (!test.listens) {
            continue;
        }
        // Commands begin with the event loop, and only after a start.
        program.shell.runQueued();
        const support::HttpAnswer stop = program.get("/stop");
        EXPECT_EQ(Refused(stop), !started) << stop.statusLine;
        if (started) {
            EXPECT_TRUE(program.watch.subTree);
            EXPECT_EQ(stop.body, program.tempFile("success.jpg"));
        }
    }
}

TEST(FormCommandTest, StartAnswersTheVersionMarkerAndTellsOnceSent) {
    FormProgram program;
    program.start(program.settings());
    const std::string camera = program.path("camera");
    program.send("/start?dir=" + camera);
    ASSERT_TRUE(program.shell.runOne());  // the command itself
    EXPECT_EQ(program.shell.notices.size(), 1U);
    EXPECT_TRUE(program.shell.timer("tmrRequestOrder").Active());
    const support::HttpAnswer answer = program.finish();
    EXPECT_NE(answer.statusLine.find(" 200 "), std::string::npos) << answer.statusLine;
    EXPECT_EQ(answer.body, program.tempFile("version.jpg"));
    program.waitForNotices(2);
    EXPECT_EQ(program.shell.notices.back(),
              (Shown{texts::kNoticeTitle, texts::kWatchStarted + camera + kSeparator}));
    EXPECT_EQ(program.watch.directory, camera + kSeparator);
    EXPECT_TRUE(program.watch.running);
    EXPECT_FALSE(program.watch.stayInside);
    program.shell.runQueued();
    EXPECT_FALSE(program.shell.timer("tmrRequestOrder").Active());
    EXPECT_TRUE(program.shell.escaped.empty());
}

// A second start that fails ends the first watch, and the person at the camera is told; a start
// outside the allowed folders changes nothing.
TEST(FormCommandTest, FailedAndRefusedStartsAfterARunningWatch) {
    struct Case {
        const char* name;
        bool limited;
        const char* failing;
        const char* status;
        bool box;
        const char* notice;
        bool stillWatching;
    };
    const Case cases[] = {
        {"outside the allowed folders", true, "", " 403 ", false, texts::kWatchRefused, true},
        {"watcher refuses the folder", false, "SetDirectory", " 500 ", false, texts::kWatchEnded,
         false},
        {"watcher cannot start", false, "Start", " 404 ", true, texts::kWatchEnded, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormProgram program;
        TFormSettings settings = program.settings();
        const std::string camera = program.path("camera");
        const std::string other = program.path("other");
        if (test.limited) {
            settings.allowedFolders = {camera};
        }
        program.start(settings);
        EXPECT_EQ(program.watch.stayInside, test.limited);
        program.get("/start?dir=" + camera);
        program.waitForNotices(2);
        program.watch.failing = test.failing;

        const support::HttpAnswer answer = program.get("/start?dir=" + other);
        program.waitForNotices(3);
        EXPECT_NE(answer.statusLine.find(test.status), std::string::npos) << answer.statusLine;
        const std::string shownFolder = test.limited ? other : camera + kSeparator;
        EXPECT_EQ(program.shell.notices.back(),
                  (Shown{texts::kNoticeTitle, test.notice + shownFolder}));
        std::vector<Shown> boxes;
        if (test.box) {
            boxes.push_back({texts::kErrorCaption, texts::kCannotWatchBefore + other + kSeparator +
                                                       texts::kCannotWatchAfter});
        }
        EXPECT_EQ(program.shell.boxes, boxes);
        EXPECT_EQ(program.watch.running, test.stillWatching);
        if (test.stillWatching) {
            EXPECT_EQ(program.watch.directory, camera + kSeparator);
        }
        program.shell.runQueued();
        EXPECT_EQ(program.shell.notices.size(), 3U);
    }
}

// Announces a photo written into the watched folder, as the watcher would once it is closed.
void AnnouncePhoto(FormProgram& program, const std::string& name) {
    imaging::CreateMarkerImage(400, 400, program.path("camera/" + name));
    program.watch.onNotify(*program.watch.watch, TFileEvent::Added, name);
    program.watch.onClosed(*program.watch.watch, name);
}

// Started, watching the camera folder, and one photo converted there (the notices: started, watch
// started, found, converted).
void StartWithAConvertedPhoto(FormProgram& program) {
    program.start(program.settings());
    program.get("/start?dir=" + program.path("camera"));
    program.waitForNotices(2);
    AnnouncePhoto(program, "a.jpg");
    ASSERT_TRUE(program.shell.runUntil([&program] {
        return program.shell.notices.back().text == texts::kPhotoConverted;
    }));
}

TEST(FormCommandTest, ImageAnswersConvertedPhotosByIndexAndStopForgetsThem) {
    FormProgram program;
    ASSERT_NO_FATAL_FAILURE(StartWithAConvertedPhoto(program));
    EXPECT_EQ(program.shell.notices[2], (Shown{texts::kNoticeTitle, texts::kPhotoFound}));
    std::string converted;
    for (const auto& entry : fs::directory_iterator(program.path("data/temp"))) {
        const std::string name = entry.path().filename().string();
        if (name != "success.jpg" && name != "version.jpg") {
            converted = entry.path().string();
        }
    }
    ASSERT_FALSE(converted.empty());
    const std::string photo = support::readText(converted);
    const std::string success = program.tempFile("success.jpg");

    const std::pair<const char*, bool> indices[] = {
        {"0", true}, {"1", false}, {"-1", false}, {"x", false}, {"", false}, {"00", true},
    };
    for (const auto& [index, isPhoto] : indices) {
        SCOPED_TRACE(index);
        const std::size_t before = program.shell.notices.size();
        const support::HttpAnswer answer = program.get(std::string("/image?index=") + index);
        EXPECT_EQ(answer.body, isPhoto ? photo : success);
        if (isPhoto) {
            program.waitForNotices(before + 1);
            EXPECT_EQ(program.shell.notices.back(),
                      (Shown{texts::kNoticeTitle, texts::kPhotoSent}));
        }
        program.shell.runQueued();
        EXPECT_EQ(program.shell.notices.size(), before + (isPhoto ? 1 : 0));
    }

    const std::size_t before = program.shell.notices.size();
    const support::HttpAnswer stop = program.get("/stop");
    EXPECT_EQ(stop.body, success);
    program.waitForNotices(before + 1);
    EXPECT_EQ(program.shell.notices.back(), (Shown{texts::kNoticeTitle, texts::kWatchStopped}));
    EXPECT_FALSE(program.watch.running);
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_EQ(program.get("/image?index=0").body, success);
    EXPECT_TRUE(program.shell.escaped.empty());
}

// Every octet outside the unreserved ones as %XX, as a page's encodeURIComponent sends it.
std::string PercentEncoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto octet = static_cast<unsigned char>(c);
        if ((octet >= 'A' && octet <= 'Z') || (octet >= 'a' && octet <= 'z') ||
            (octet >= '0' && octet <= '9') || octet == '-' || octet == '.' || octet == '_') {
            encoded += c;
        } else {
            encoded.append({'%', kHex[octet >> 4], kHex[octet & 15]});
        }
    }
    return encoded;
}

// A clinic's folders named in Chinese: the data folder, the allowed folder and the watched one.
// Each name must reach the file system as written (on Windows as UTF-16, not through the C
// library's code page), or the start is refused, photos are dropped as outside, and what a stop
// forgets stays in the working folder.
TEST(FormCommandTest, FoldersNamedOutsideAsciiServeAndForgetTheirPhotos) {
    FormProgram program("眼底照片-");
    TFormSettings settings = program.settings();
    const std::string camera = program.path("相机");
    fs::create_directories(os::utf8Path(camera));
    settings.allowedFolders = {camera};
    program.start(settings);
    const std::set<std::string> markers{"success.jpg", "version.jpg"};
    EXPECT_EQ(program.tempNames(), markers);

    const support::HttpAnswer start = program.get("/start?dir=" + PercentEncoded(camera));
    EXPECT_NE(start.statusLine.find(" 200 "), std::string::npos) << start.statusLine;
    program.waitForNotices(2);
    EXPECT_EQ(program.shell.notices.back(),
              (Shown{texts::kNoticeTitle, texts::kWatchStarted + camera + kSeparator}));
    EXPECT_TRUE(program.watch.stayInside);

    imaging::CreateMarkerImage(400, 400, camera + "/照片.jpg");
    program.watch.onNotify(*program.watch.watch, TFileEvent::Added, "照片.jpg");
    program.watch.onClosed(*program.watch.watch, "照片.jpg");
    ASSERT_TRUE(program.shell.runUntil([&program] {
        return program.shell.notices.back().text == texts::kPhotoConverted ||
               program.shell.notices.back().text.starts_with(texts::kPhotoOutside);
    }));
    EXPECT_EQ(program.shell.notices.back().text, texts::kPhotoConverted);
    EXPECT_EQ(program.tempNames().size(), 3U);
    const support::HttpAnswer image = program.get("/image?index=0");
    EXPECT_NE(image.body, program.tempFile("success.jpg"));

    // A photo whose conversion ends after the stop is removed by the intake, one listed before it
    // by the stop.
    imaging::CreateMarkerImage(400, 400, camera + "/照片2.jpg");
    program.watch.onNotify(*program.watch.watch, TFileEvent::Added, "照片2.jpg");
    program.watch.onClosed(*program.watch.watch, "照片2.jpg");
    program.shell.runQueued();
    program.get("/stop");
    program.form.reset();
    EXPECT_EQ(program.tempNames(), markers);
}

// A cache cleaner removes the working folder while the program runs: an answer with a marker makes
// it again first, with its markers, and says so in the log. A converted photo, gone with it, and
// a status answer do not look at the folder.
TEST(FormCommandTest, RemovedWorkingFolderIsMadeAgainByAnyCommand) {
    FormProgram program;
    ASSERT_NO_FATAL_FAILURE(StartWithAConvertedPhoto(program));
    const std::string success = program.tempFile("success.jpg");
    const std::string version = program.tempFile("version.jpg");
    const auto remade = [&program] {
        std::size_t count = 0;
        for (const std::string& line : program.shell.logged()) {
            count += line.ends_with(" was removed or replaced; made it again") ? 1 : 0;
        }
        return count;
    };

    struct Step {
        std::string target;
        bool remakes;
        const std::string* marker;
    };
    const Step steps[] = {
        // Every command is answered only from the folder checked first, a photo's included.
        {"/image?index=0", true, nullptr},
        {"/other", true, nullptr},
        {"/image?index=1", true, &success},
        {"/stop", true, &success},
        {"/start?dir=" + program.path("camera"), true, &version},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        fs::remove_all(program.path("data/temp"));
        const std::size_t before = remade();
        const support::HttpAnswer answer = program.get(step.target);
        EXPECT_EQ(fs::exists(program.path("data/temp")), step.remakes);
        EXPECT_EQ(remade(), before + (step.remakes ? 1 : 0));
        if (step.marker != nullptr) {
            EXPECT_EQ(answer.body, *step.marker);
        }
        program.shell.runQueued();
    }
    EXPECT_TRUE(program.shell.escaped.empty());
}

TEST(FormEndTest, EndWaitsForAPassUnderWayForAWhileAtMost) {
    enum class How { NoPass, PassEnds, WaitRunsOut };
    const std::pair<const char*, How> cases[] = {
        {"no pass under way", How::NoPass},
        {"the pass ends", How::PassEnds},
        {"the wait runs out", How::WaitRunsOut},
    };
    for (const auto& [name, how] : cases) {
        SCOPED_TRACE(name);
        FormProgram program;
        program.start(program.settings());
        program.get("/start?dir=" + program.path("camera"));
        program.waitForNotices(2);
        if (how != How::NoPass) {
            AnnouncePhoto(program, "a.jpg");
            // The pass hands the photo to a worker; its result waits in the queue, not run.
            program.shell.runQueued();
        }
        program.form->EndProgram();
        FakeTimer& passEnd = program.shell.timer("tmrPassEnd");
        EXPECT_EQ(program.shell.quits, how == How::NoPass ? 1 : 0);
        EXPECT_EQ(passEnd.Active(), how != How::NoPass);
        if (how == How::PassEnds) {
            ASSERT_TRUE(program.shell.runUntil([&program] {
                return program.shell.quits > 0;
            }));
        } else if (how == How::WaitRunsOut) {
            EXPECT_EQ(passEnd.interval(), TfrmMain::kPassEndWait);
            passEnd.fire();
        }
        EXPECT_EQ(program.shell.quits, 1);
        if (how == How::NoPass) {
            // Asked again (the toolkit closing the windows): nothing more; commands are refused
            // (the event loop would have ended; the test's goes on to show it).
            program.form->EndProgram();
            EXPECT_TRUE(Refused(program.get("/stop")));
            EXPECT_EQ(program.shell.quits, 1);
        }
    }
}

// The session's end leaves at once, a pass under way or not, and after an Exit that waits for one.
TEST(FormEndTest, SessionEndDoesNotWaitForThePass) {
    struct Case {
        const char* name;
        bool passUnderway;
        bool exitFirst;
    };
    const Case cases[] = {
        {"no pass under way", false, false},
        {"a pass under way", true, false},
        {"an exit waiting for the pass", true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormProgram program;
        program.start(program.settings());
        program.get("/start?dir=" + program.path("camera"));
        program.waitForNotices(2);
        if (test.passUnderway) {
            AnnouncePhoto(program, "a.jpg");
            program.shell.runQueued();
        }
        if (test.exitFirst) {
            program.form->EndProgram();
            ASSERT_EQ(program.shell.quits, 0);
        }
        program.form->EndSession();
        EXPECT_EQ(program.shell.quits, 1);
        EXPECT_FALSE(program.shell.timer("tmrPassEnd").Active());
        EXPECT_FALSE(program.shell.timer("tmrProcess").Active());
        EXPECT_TRUE(Refused(program.get("/stop")));
    }
}

TEST(FormEndTest, ExitAsksAndEndsOnlyOnOk) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        FormProgram program;
        program.start(program.settings());
        program.shell.answerOk = ok;
        program.form->mnExitClick();
        const std::vector<Shown> asked{{texts::kNoticeTitle, texts::kConfirmExit}};
        EXPECT_EQ(program.shell.questions, asked);
        EXPECT_EQ(program.shell.quits, ok ? 1 : 0);
    }
}

// Only a watched folder that is really gone is told: an error of an earlier watch may arrive
// after a restart on another folder, and other errors are retried by the watcher itself.
TEST(FormWatchTest, FolderGoneIsToldOnlyWhenTheFolderIsGone) {
    struct Case {
        const char* name;
        std::int32_t code;
        bool folderThere;
        bool told;
    };
    const Case cases[] = {
        {"gone", TFormWatch::kFolderGoneCode, false, true},
        {"gone, but there again", TFormWatch::kFolderGoneCode, true, false},
        {"another error", TFormWatch::kFolderGoneCode + 1, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormProgram program;
        program.start(program.settings());
        const std::string folder = program.path(test.folderThere ? "camera" : "gone");
        program.watch.directory = folder;
        program.watch.onError(*program.watch.watch, test.code, "error");
        std::vector<Shown> notices{{texts::kNoticeTitle, texts::kStarted}};
        if (test.told) {
            notices.push_back({texts::kNoticeTitle, texts::kFolderGone + folder});
        }
        EXPECT_EQ(program.shell.notices, notices);
    }
}

}  // namespace
}  // namespace vistrel::app::test
