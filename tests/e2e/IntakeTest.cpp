#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IntakeSupport.h"
#include "RawHttp.h"
#include "ShownTexts.h"
#include "TestPhotos.h"
#include "VistrelProcess.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

namespace fs = std::filesystem;

class IntakeTest : public TIntakeSuite<IntakeTest> {};

TEST_F(IntakeTest, EveryKindArrivesInOrderAtItsSize) {
    struct Row {
        std::string name;
        std::string bytes;
        std::optional<TSize> converted;  // nothing: skipped
    };
    const std::vector<Row> rows = {
        {"tall.jpg", JpegPhoto(1200, 1600), TSize{810, 1080}},
        {"low.jpg", JpegPhoto(600, 319), std::nullopt},
        {"tall.png", PngPhoto(700, 1400), TSize{540, 1080}},
        {"mid.bmp", BmpPhoto(500, 400), TSize{500, 400}},
        {"notes.txt", "no image at all", std::nullopt},
        {"mid.gif", GifPhoto(480, 360), TSize{480, 360}},
        {"icon.ico", support::readText(support::dataPath("ico/image-rs/images/png_rgb8.ico")),
         std::nullopt},
        {"mid.tif", TiffPhoto(400, 330), TSize{400, 330}},
        {"exactly.jpg", JpegPhoto(1440, 1080), TSize{1440, 1080}},
        {"low.png", PngPhoto(900, 200), std::nullopt},
        {"drawing.wmf", WmfPicture(960, 480), TSize{960, 480}},
        {"tall.bmp", BmpPhoto(300, 2160), TSize{150, 1080}},
    };
    Start(watched_);
    std::vector<TSize> expected;
    for (const Row& row : rows) {
        Announce(row.name, row.bytes);
        if (row.converted) {
            expected.push_back(*row.converted);
        }
    }
    ExpectEntries(expected);
}

TEST_F(IntakeTest, NoticesFollowThePhotoInOrder) {
    const std::string started = "开始监视本地文件夹：" + watched_ + "/";
    const int starts = Notices(started);
    Start(watched_);
    ASSERT_TRUE(program_->WaitLines(kNotice, started, starts + 1));
    const std::size_t from = program_->Stderr().size();
    Announce("photo.jpg", JpegPhoto(640, 480));
    ASSERT_EQ(AwaitImage(0), TSize(640, 480));
    // The sent notice follows its answer; a later request's notice shows it is in.
    const int stops = Notices(kWatchStopped);
    Get("/stop");
    ASSERT_TRUE(program_->WaitLines(kNotice, kWatchStopped, stops + 1));
    std::vector<std::string> order;
    const std::string text = program_->Stderr().substr(from);
    const std::string title = std::string("[") + kNotice + "] ";
    for (std::size_t at = text.find(title); at != std::string::npos;
         at = text.find(title, at + 1)) {
        const std::size_t begin = at + title.size();
        order.push_back(text.substr(begin, text.find('\n', begin) - begin));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{kPhotoFound, kPhotoConverted, kPhotoSent, kWatchStopped}));
}

TEST_F(IntakeTest, FileStillBeingWrittenWaitsAndHoldsTheFilesBehindIt) {
    Start(watched_);
    const std::string slow = JpegPhoto(800, 600);
    TSlowWriter writer(watched_ + "/slow.jpg");
    ASSERT_TRUE(writer.Write(slow.substr(0, slow.size() / 4)));
    Announce("after.jpg", JpegPhoto(400, 400));
    // Over several seconds, and over several passes, nothing may be converted.
    const std::size_t step = slow.size() / 8;
    for (std::size_t at = slow.size() / 4; at < slow.size(); at += step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(ImageSize(0), TSize(1, 1));
        ASSERT_TRUE(writer.Write(slow.substr(at, step)));
    }
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
    writer.Close();
    ExpectEntries({{800, 600}, {400, 400}});
}

TEST_F(IntakeTest, OnlyRegularFilesOutsideTmpPathsAreQueued) {
    const std::string outside = folder_->Path() + "/outside-photo.jpg";
    support::writeFile(outside, JpegPhoto(500, 500));
    Start(watched_);
    const int before = Notices(kPhotoFound);
    // Written under a temporary name, then renamed into place: one entry.
    support::writeFile(watched_ + "/x.tmp", JpegPhoto(330, 330));
    fs::rename(watched_ + "/x.tmp", watched_ + "/x.jpg");
    fs::create_directories(watched_ + "/cam.tmp");
    support::writeFile(watched_ + "/cam.tmp/inside.jpg", JpegPhoto(340, 340));
    fs::create_directories(watched_ + "/new folder");
    ASSERT_EQ(::mkfifo((watched_ + "/pipe.jpg").c_str(), 0644), 0);
    support::writeFile(watched_ + "/CAPS.TMP", JpegPhoto(350, 350));
    fs::create_symlink(outside, watched_ + "/link.jpg");
    support::writeFile(watched_ + "/last.jpg", JpegPhoto(360, 360));
    ExpectEntries({{330, 330}, {350, 350}, {500, 500}, {360, 360}});
    EXPECT_EQ(Notices(kPhotoFound), before + 4);
}

// The watched tree holds the working folder: the converted copies written there, and their hidden
// temporary files, never come back as photos of their own.
TEST_F(IntakeTest, OwnOutputsInsideTheWatchedTreeAreNotQueued) {
    Start(folder_->Path());
    const int before = Notices(kPhotoFound);
    Announce("photo.jpg", JpegPhoto(520, 520));
    ASSERT_EQ(AwaitImage(0), TSize(520, 520));
    // Written once the first is listed, so that it lands behind whatever the first brought.
    Announce("sentinel.jpg", JpegPhoto(530, 530));
    ExpectEntries({{520, 520}, {530, 530}});
    EXPECT_EQ(Notices(kPhotoFound), before + 2);
}

// A file that cannot be converted is dropped with a word; the ones behind it still come.
TEST_F(IntakeTest, BadFileIsDroppedAndThePassGoesOn) {
    Start(watched_);
    std::string cutShort = PngPhoto(600, 600);
    cutShort.resize(cutShort.size() / 2);
    std::string damaged = JpegPhoto(500, 500);
    damaged.replace(2, 30, std::string(30, '\xFF'));
    Announce("cut.png", cutShort);
    Announce("damaged.jpg", damaged);
    Announce("good.jpg", JpegPhoto(420, 420));
    ExpectEntries({{420, 420}});
    const std::string errors = program_->Stderr();
    for (const char* name : {"/cut.png: ", "/damaged.jpg: "}) {
        EXPECT_NE(errors.find("Vistrel: dropped " + watched_ + name), std::string::npos) << name;
    }
    // The timer stays on for later photos.
    Announce("later.jpg", JpegPhoto(430, 430));
    EXPECT_EQ(AwaitImage(1), TSize(430, 430));
}

TEST_F(IntakeTest, ReadOnlyPhotoIsConverted) {
    Start(watched_);
    const std::string staged = folder_->Path() + "/readonly.jpg";
    support::writeFile(staged, JpegPhoto(440, 440));
    fs::permissions(staged, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int before = Notices(kPhotoFound);
    fs::rename(staged, watched_ + "/readonly.jpg");
    ASSERT_TRUE(program_->WaitLines(kNotice, kPhotoFound, before + 1));
    Announce("next.jpg", JpegPhoto(450, 450));
    ExpectEntries({{440, 440}, {450, 450}});
}

// Leading blanks in "dir": the watcher watches the folder without them, and so does the queue.
TEST_F(IntakeTest, FolderWithLeadingBlanksIsWatchedAndQueued) {
    const int before = Notices("开始监视本地文件夹：  " + watched_ + "/");
    Start("%20%20" + watched_);
    EXPECT_TRUE(
        program_->WaitLines(kNotice, "开始监视本地文件夹：  " + watched_ + "/", before + 1));
    Announce("photo.jpg", JpegPhoto(460, 460));
    ExpectEntries({{460, 460}});
}

TEST_F(IntakeTest, StopEmptiesTheListAndTheNextStartCountsFromZero) {
    Start(watched_);
    Announce("first.jpg", JpegPhoto(470, 470));
    ASSERT_EQ(AwaitImage(0), TSize(470, 470));
    ASSERT_TRUE(Get("/stop"));
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
    Start(watched_);
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
    Announce("second.jpg", JpegPhoto(480, 480));
    ExpectEntries({{480, 480}});
}

// A stop while photos convert ends the passes: the conversions under way are not listed, and
// nothing is converted after it.
TEST_F(IntakeTest, StopBetweenTwoFilesLeavesTheTimerOff) {
    int converted = 0;
    ASSERT_NO_FATAL_FAILURE(StopBetweenTwoFiles(converted));
    // Several timer intervals: the conversions under way at the stop end meanwhile, and neither
    // they nor a pass list or tell anything.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Notices(kPhotoConverted), converted);
    EXPECT_EQ(ImageSize(0), TSize(1, 1));
}

// The camera renames the folder of an exam once it is done, often before the pass has reached
// the photos in it; they must still arrive, each once, under the folder's new name.
TEST_F(IntakeTest, PhotosFollowTheirFolderWhenItIsRenamed) {
    Start(watched_);
    // A photo still being written holds the queue, so that every rename happens before the pass
    // reaches the photos.
    const std::string first = JpegPhoto(560, 560);
    std::optional<TSlowWriter> holder(std::in_place, watched_ + "/first.jpg");
    ASSERT_TRUE(holder->Write(first));
    constexpr int kFolders = 4;
    constexpr int kRenames = 25;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = watched_ + "/exam" + std::to_string(folder);
        fs::create_directories(name);
        Announce("exam" + std::to_string(folder) + "/p.jpg", JpegPhoto(570 + folder, 570));
    }
    // A storm of renames, one folder after the other.
    for (int round = 0; round < kRenames; ++round) {
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string base = watched_ + "/exam" + std::to_string(folder);
            fs::rename(round == 0 ? base : base + "-" + std::to_string(round - 1),
                       base + "-" + std::to_string(round));
        }
    }
    // Announced after the renames, so everything before it has been seen once it is in.
    Announce("last.jpg", JpegPhoto(580, 580));
    holder.reset();
    std::vector<TSize> expected{{560, 560}};
    for (int folder = 0; folder < kFolders; ++folder) {
        expected.push_back({570 + folder, 570});
    }
    expected.push_back({580, 580});
    ExpectEntries(expected);
}

// The camera makes a folder, writes a photo into it and renames the folder at once, so that the
// photo's announcement names a path that is already gone.
TEST_F(IntakeTest, PhotoInAFolderRenamedAtOnceArrivesOnce) {
    Start(watched_);
    constexpr int kExams = 12;
    std::vector<TSize> expected;
    for (int exam = 0; exam < kExams; ++exam) {
        const std::string folder = watched_ + "/exam" + std::to_string(exam);
        fs::create_directories(folder);
        support::writeFile(folder + "/p.jpg", JpegPhoto(640 + exam, 480));
        fs::rename(folder, folder + "-done");
        expected.push_back({640 + exam, 480});
    }
    Announce("last.jpg", JpegPhoto(700, 480));
    expected.push_back({700, 480});
    ExpectEntries(expected);
}

// Files that other programs keep open in the watched tree: a log file never holds the photos back,
// an empty lock file only for a few seconds.
TEST_F(IntakeTest, FilesKeptOpenThatAreNoPhotosDoNotStopThePhotosBehindThem) {
    Start(watched_);
    TSlowWriter log(watched_ + "/camera.log");
    ASSERT_TRUE(log.Write("2026-12-16 09:00:00 exposure 12 ms, gain 2, flash ready\n"));
    TSlowWriter lock(watched_ + "/camera.lock");
    Announce("after-log-and-lock.jpg", JpegPhoto(590, 590));
    EXPECT_EQ(AwaitImage(0), TSize(590, 590));
    ASSERT_TRUE(log.Write("2026-12-16 09:00:01 photo taken\n"));
    Announce("second.jpg", JpegPhoto(600, 600));
    EXPECT_EQ(AwaitImage(1), TSize(600, 600));
    // Still held open: neither became an entry.
    EXPECT_EQ(ImageSize(2), TSize(1, 1));
}

// A photo that stays open for long keeps its place, and the person at the camera learns which
// file is waited for.
TEST_F(IntakeTest, PhotoKeptOpenForLongIsNamedInANotice) {
    Start(watched_);
    const std::string photo = JpegPhoto(610, 610);
    const std::string path = watched_ + "/held.jpg";
    const std::string waiting = "正在等待文件写完：" + path;
    const int before = Notices(waiting);
    {
        TSlowWriter writer(path);
        ASSERT_TRUE(writer.Write(photo.substr(0, photo.size() / 2)));
        Announce("behind.jpg", JpegPhoto(620, 620));
        ASSERT_TRUE(program_->WaitLines(kNotice, waiting, before + 1)) << program_->Stderr();
        EXPECT_EQ(ImageSize(0), TSize(1, 1));
        ASSERT_TRUE(writer.Write(photo.substr(photo.size() / 2)));
    }
    ExpectEntries({{610, 610}, {620, 620}});
    EXPECT_EQ(Notices(waiting), before + 1);
}

TEST_F(IntakeTest, WatchedFolderThatGoesAwayIsNamedInANotice) {
    const std::string gone = watched_ + "/exam";
    fs::create_directories(gone);
    Start(gone);
    const std::string notice = "监视的文件夹已不存在：" + gone + "/";
    const int before = Notices(notice);
    fs::remove_all(gone);
    EXPECT_TRUE(program_->WaitLines(kNotice, notice, before + 1)) << program_->Stderr();
    EXPECT_NE(program_->Stderr().find("Vistrel: the watched folder " + gone + "/ is gone"),
              std::string::npos);
}

// A service that runs for months must not fill its disk: the photos of a watch period go with it.
TEST_F(IntakeTest, ConvertedCopiesAreRemovedWhenTheListIsEmptied) {
    const auto copies = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_->TempDir())) {
            const std::string name = entry.path().filename().string();
            if (name != "success.jpg" && name != "version.jpg") {
                names.push_back(name);
            }
        }
        return names;
    };
    int round = 0;
    for (const char* end : {"/start?dir=", "/stop"}) {
        SCOPED_TRACE(end);
        Start(watched_);
        Announce("photo" + std::to_string(++round) + ".jpg", JpegPhoto(630, 630));
        ASSERT_EQ(AwaitImage(0), TSize(630, 630));
        EXPECT_EQ(copies().size(), 1u);
        ASSERT_TRUE(Get(end == std::string("/stop") ? std::string(end) : end + watched_));
        EXPECT_EQ(copies(), std::vector<std::string>{});
        EXPECT_EQ(ImageSize(0), TSize(1, 1));
    }
}

// Ending the program while a pass runs lets the pass finish first.
TEST(IntakeEndTest, PassRunsToItsEndBeforeTheProgramEnds) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TVistrel program(folder);
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    ASSERT_TRUE(Get("/start?dir=" + watched));
    constexpr int kPhotos = 6;
    {
        // Held open until all are announced, so that one pass finds them all queued.
        TSlowWriter first(watched + "/0.jpg");
        ASSERT_TRUE(first.Write(JpegPhoto(2400, 1800)));
        for (int i = 1; i < kPhotos; ++i) {
            support::writeFile(watched + "/" + std::to_string(i) + ".jpg", JpegPhoto(2400, 1800));
        }
        ASSERT_TRUE(program.WaitLines(kNotice, kPhotoFound, kPhotos));
    }
    ASSERT_TRUE(program.WaitLines(kNotice, kPhotoConverted, 1));
    const int status = program.Stop(SIGTERM);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_EQ(program.CountLines(kNotice, kPhotoConverted), kPhotos) << program.Stderr();
    int outputs = 0;
    for (const auto& entry : fs::directory_iterator(folder.TempDir())) {
        const std::string name = entry.path().filename().string();
        outputs += name != "success.jpg" && name != "version.jpg" ? 1 : 0;
    }
    EXPECT_EQ(outputs, kPhotos);
}

}  // namespace
}  // namespace vistrel::e2e
