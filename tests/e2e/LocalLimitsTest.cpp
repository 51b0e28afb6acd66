// The limits that hold against a local user or a page that names folders: links out of the
// allowed folders, a working folder in a shared place, a person's files beside the working files,
// the working folder removed while running, settings paths that are no files, failures to listen
// and to start a watch. Each program runs on a free port of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RawHttp.h"
#include "ShownTexts.h"
#include "TestPhotos.h"
#include "VistrelProcess.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

namespace fs = std::filesystem;

using TSize = std::pair<int, int>;

// Between two tries of the FIFO writer.
constexpr auto kPollStep = std::chrono::milliseconds(50);

// The user that owns nothing of the test's.
constexpr uid_t kNobody = 65534;

// The program with options on a free port of its own.
class TStarted {
  public:
    TStarted(const TProgramFolder& folder, std::vector<std::string> arguments)
        : at_{"127.0.0.1", FreePort()} {
        arguments.insert(arguments.begin(), {"--port", std::to_string(at_.port)});
        program_.emplace(folder, TLaunch{{}, std::move(arguments), {}});
    }

    TVistrel& Program() { return *program_; }

    std::optional<support::HttpAnswer> Get(const std::string& target) const {
        // A Host that names the address, as a browser sends it: a limit turns the Host check on.
        return Exchange("GET " + target + " HTTP/1.1\r\nHost: " + at_.address + ":" +
                            std::to_string(at_.port) + "\r\n\r\n",
                        at_);
    }

    // Polls "/image" at index until something other than the 1 × 1 marker comes back.
    std::optional<TSize> AwaitImage(int index) const {
        return e2e::AwaitImage(
            [this](const std::string& target) {
                return Get(target);
            },
            index);
    }

    TSize ImageNow(int index) const {
        const auto answer = Get("/image?index=" + std::to_string(index));
        return answer ? JpegSize(answer->body).value_or(TSize{0, 0}) : TSize{0, 0};
    }

    void Start(const std::string& dir) const {
        const auto answer = Get("/start?dir=" + dir);
        ASSERT_TRUE(answer);
        ASSERT_EQ(JpegSize(answer->body), TSize(3, 1)) << answer->statusLine;
    }

  private:
    support::Endpoint at_;
    std::optional<TVistrel> program_;
};

// A program limited to allowed/, with allowed/camera, outside/ holding a photo of the clinic's
// other patient (640 × 480), and allowed/link naming allowed/camera.
class LinkOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        allowed_ = folder_.Path() + "/allowed";
        camera_ = allowed_ + "/camera";
        outside_ = folder_.Path() + "/outside";
        fs::create_directories(camera_);
        fs::create_directories(outside_ + "/new");
        secret_ = JpegPhoto(640, 480);
        support::writeFile(outside_ + "/photo.jpg", secret_);
        support::writeFile(outside_ + "/new/photo.jpg", secret_);
        fs::create_directory_symlink(camera_, allowed_ + "/link");
        started_.emplace(folder_, std::vector<std::string>{"--allow-folder", allowed_});
        ASSERT_TRUE(started_->Program().WaitStarted()) << started_->Program().Stderr();
    }

    void TearDown() override { EXPECT_TRUE(ExitedWith(started_->Program().Stop(SIGTERM), 0)); }

    // Points allowed/link at outside/ instead.
    void RepointLink() {
        fs::remove(allowed_ + "/link");
        fs::create_directory_symlink(outside_, allowed_ + "/link");
    }

    // The photo written last arrives as the first entry, and nothing of outside/ before it.
    void ExpectOnlyMine(const std::string& path) {
        support::writeFile(path, JpegPhoto(500, 400));
        EXPECT_EQ(started_->AwaitImage(0), TSize(500, 400)) << started_->Program().Stderr();
        EXPECT_EQ(started_->ImageNow(1), TSize(1, 1));
    }

    TProgramFolder folder_;
    std::string allowed_;
    std::string camera_;
    std::string outside_;
    std::string secret_;
    std::optional<TStarted> started_;
};

TEST_F(LinkOutTest, LinkFileToAPhotoOutsideIsDroppedWithANotice) {
    started_->Start(camera_);
    const std::string link = camera_ + "/link.jpg";
    fs::create_symlink(outside_ + "/photo.jpg", link);
    ASSERT_TRUE(started_->Program().WaitLines(kNotice, kPhotoOutside + link, 1))
        << started_->Program().Stderr();
    EXPECT_NE(started_->Program().Stderr().find("Vistrel: dropped " + link +
                                                ": lies outside the allowed folders"),
              std::string::npos);
    ExpectOnlyMine(camera_ + "/mine.jpg");
}

TEST_F(LinkOutTest, StartOnALinkKeepsWatchingWhereTheLinkLedThen) {
    started_->Start(allowed_ + "/link");
    RepointLink();
    // Announced by the folder watched, read where it was written: not outside/photo.jpg.
    ExpectOnlyMine(camera_ + "/photo.jpg");
}

TEST_F(LinkOutTest, NewFolderIsWalkedWhereTheLinkLedThen) {
    started_->Start(allowed_ + "/link");
    RepointLink();
    // A walk of link/new would find outside/new/photo.jpg.
    const int converted = started_->Program().CountLines(kNotice, kPhotoConverted);
    fs::create_directory(camera_ + "/new");
    ExpectOnlyMine(camera_ + "/new/mine.jpg");
    EXPECT_EQ(started_->Program().CountLines(kNotice, kPhotoConverted), converted + 1);
}

// Another user made temp/ in a shared data folder and planted version.jpg as a link to the
// victim's file. As root the test plays that other user and runs the program as nobody, the
// victim; otherwise it can only plant a temp/ of the victim's own that all may write.
TEST(WorkingFolderLimitsTest, PlantedWorkingFolderIsRefusedAndNothingIsWritten) {
    TProgramFolder folder;
    const bool asRoot = ::geteuid() == 0;
    const std::string shared = folder.Path() + "/shared";
    const std::string temp = shared + "/temp";
    const std::string victim = folder.Path() + "/victim.txt";
    fs::create_directories(temp);
    support::writeFile(victim, "the victim's own file");
    fs::create_symlink(victim, temp + "/version.jpg");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);  // as /tmp is
    ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
    std::vector<std::string> prefix;
    if (asRoot) {
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }

    const std::uint16_t port = FreePort();
    TVistrel program(folder,
                     TLaunch{prefix, {"--port", std::to_string(port), "--data-dir", shared}, {}});
    const bool startedAnyway = program.WaitStarted();
    const int status = startedAnyway ? program.Stop(SIGTERM) : program.WaitExit();
    EXPECT_FALSE(startedAnyway);
    EXPECT_TRUE(ExitedWith(status, 1)) << status;
    EXPECT_EQ(support::readText(victim), "the victim's own file");
    EXPECT_TRUE(fs::is_symlink(temp + "/version.jpg"));
    const std::string errors = program.Stderr();
    // The settings line, then the one line with the reason.
    const std::string reason =
        asRoot ? "belongs to root, not to this user" : "is writable by others than its owner";
    EXPECT_NE(errors.find("\nVistrel: refusing to start: the working folder " + temp + "/ " +
                          reason + "\n"),
              std::string::npos)
        << errors;
    int lines = 0;
    for (std::size_t at = errors.find("Vistrel: "); at != std::string::npos;
         at = errors.find("Vistrel: ", at + 1)) {
        lines += at == 0 || errors[at - 1] == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 1) << errors;
}

// --data-dir ~ must not wipe what a person keeps in ~/temp.
TEST(WorkingFolderLimitsTest, OnlyWhatVistrelMadeIsRemovedFromAPersonsFolder) {
    TProgramFolder folder;
    const std::string home = folder.Path() + "/home";
    const std::string temp = home + "/temp";
    fs::create_directories(temp + "/holiday");
    support::writeFile(temp + "/holiday/beach.jpg", JpegPhoto(400, 400));
    support::writeFile(temp + "/letter.txt", "keep me");
    support::writeFile(temp + "/20240101-120000000.jpg", "an earlier run's photo");
    support::writeFile(temp + "/.converting-abc123", "an earlier run's half photo");

    TStarted started(folder, {"--data-dir", home});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    EXPECT_EQ(support::readText(temp + "/letter.txt"), "keep me");
    EXPECT_TRUE(fs::exists(temp + "/holiday/beach.jpg"));
    EXPECT_FALSE(fs::exists(temp + "/20240101-120000000.jpg"));
    EXPECT_FALSE(fs::exists(temp + "/.converting-abc123"));
    EXPECT_EQ(JpegSize(support::readText(temp + "/version.jpg")), TSize(3, 1));
    const std::string errors = started.Program().Stderr();
    EXPECT_TRUE(errors.find("Vistrel: left 2 entries in " + temp +
                            "/ that Vistrel did not make: \"holiday\", \"letter.txt\"\n") !=
                    std::string::npos ||
                errors.find("Vistrel: left 2 entries in " + temp +
                            "/ that Vistrel did not make: \"letter.txt\", \"holiday\"\n") !=
                    std::string::npos)
        << errors;
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));
}

// A cache cleaner removes the working folder while the program runs.
TEST(WorkingFolderLimitsTest, RemovedWorkingFolderIsMadeAgainAndNoPhotoIsDropped) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TStarted started(folder, {});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    started.Start(watched);
    support::writeFile(watched + "/first.jpg", JpegPhoto(500, 400));
    ASSERT_EQ(started.AwaitImage(0), TSize(500, 400));

    fs::remove_all(folder.TempDir());
    support::writeFile(watched + "/second.jpg", JpegPhoto(420, 360));
    EXPECT_EQ(started.AwaitImage(1), TSize(420, 360)) << started.Program().Stderr();
    EXPECT_EQ(JpegSize(support::readText(folder.TempDir() + "/success.jpg")), TSize(1, 1));
    // The markers are answered again too.
    fs::remove_all(folder.TempDir());
    const auto stopped = started.Get("/stop");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(JpegSize(stopped->body), TSize(1, 1));
    EXPECT_EQ(started.Program().Stderr().find("dropped"), std::string::npos);
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));
}

// Another user who may rename entries of the data folder (a folder a group may write, or after a
// cleaner removed temp/) puts a folder of their own in its place, with the markers' and the
// photo's names linked to the victim's private file. The test plays that user with a temp/ that
// all may write. Nothing is served, written or removed through it, and the photos wait.
TEST(WorkingFolderLimitsTest, SwappedWorkingFolderIsNeitherServedNorWrittenNorEmptied) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    const std::string victim = folder.Path() + "/victim.txt";
    const std::string temp = folder.TempDir();
    fs::create_directories(watched);
    support::writeFile(victim, "the victim's own file");
    TStarted started(folder, {});
    TVistrel& program = started.Program();
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    started.Start(watched);
    support::writeFile(watched + "/first.jpg", JpegPhoto(500, 400));
    ASSERT_EQ(started.AwaitImage(0), TSize(500, 400));
    std::vector<std::string> names = {"success.jpg", "version.jpg"};
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().size() == 22) {  // yyyymmdd-hhnnsszzz.jpg
            names.push_back(entry.path().filename().string());
        }
    }
    ASSERT_EQ(names.size(), 3U);

    fs::rename(temp, folder.Path() + "/moved-away");
    fs::create_directory(temp);
    ASSERT_EQ(::chmod(temp.c_str(), 0777), 0);
    for (const std::string& name : names) {
        fs::create_symlink(victim, temp + "/" + name);
    }
    for (const std::string& target : {std::string("/image?index=0"), std::string("/image?index=1"),
                                      std::string("/stop"), "/start?dir=" + watched}) {
        SCOPED_TRACE(target);
        const auto answer = started.Get(target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer->header("Content-Length"), "0");
        EXPECT_EQ(answer->body, "");
    }
    support::writeFile(watched + "/second.jpg", JpegPhoto(420, 360));
    const std::string taken = "工作文件夹被其他用户占用，图片暂不处理：" + temp + "/";
    ASSERT_TRUE(program.WaitLines(kNotice, "发现新图片", 2));
    // The marker's name leads to the victim's file there: the answer is empty instead.
    EXPECT_EQ(started.ImageNow(0), TSize(0, 0));
    EXPECT_EQ(program.CountLines(kNotice, taken), 1) << program.Stderr();
    EXPECT_NE(program.Stderr().find("Vistrel: cannot use the working folder " + temp +
                                    "/: the working folder " + temp +
                                    "/ is writable by others than its owner"),
              std::string::npos)
        << program.Stderr();
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(temp)) {
        EXPECT_TRUE(entry.is_symlink()) << entry.path();
        there.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(there.size(), names.size());
    EXPECT_EQ(support::readText(victim), "the victim's own file");

    // The other folder goes: a new one of this user's is made, and the waiting photo comes.
    fs::remove_all(temp);
    EXPECT_EQ(started.AwaitImage(0), TSize(420, 360)) << program.Stderr();
    EXPECT_EQ(JpegSize(support::readText(temp + "/success.jpg")), TSize(1, 1));
    EXPECT_EQ(program.CountLines(kNotice, taken), 1);
    EXPECT_EQ(program.Stderr().find("dropped"), std::string::npos) << program.Stderr();
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

// Today's code would wait for a writer for ever: the test plays one that writes nothing, and the
// program must have ended before.
TEST(SettingsPathLimitsTest, FifoAtTheSettingsPathEndsTheStartWithAnError) {
    TProgramFolder folder;
    fs::create_directories(folder.ConfigHome() + "/vistrel");
    ASSERT_EQ(::mkfifo(folder.UserSettings().c_str(), 0600), 0);
    TStarted started(folder, {});
    std::atomic<bool> ended = false;
    std::thread writer([&] {
        while (!ended) {
            // Succeeds only while the program holds the FIFO open, waiting.
            const posix::UniqueFd fd(::open(folder.UserSettings().c_str(), O_WRONLY | O_NONBLOCK));
            if (fd) {
                return;
            }
            std::this_thread::sleep_for(kPollStep);
        }
    });
    const bool startedAnyway = started.Program().WaitStarted();
    const int status =
        startedAnyway ? started.Program().Stop(SIGTERM) : started.Program().WaitExit();
    ended = true;
    writer.join();
    EXPECT_FALSE(startedAnyway);
    EXPECT_TRUE(ExitedWith(status, 2)) << status;
    EXPECT_NE(started.Program().Stderr().find(folder.UserSettings() + ": not a regular file"),
              std::string::npos)
        << started.Program().Stderr();
}

TEST(ListenFailureTest, ReasonIsWrittenAndTheStatusPreventsRestarts) {
    struct Row {
        std::string name;
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Something else listens on a port of its own.
    const std::uint16_t taken = FreePort();
    const posix::UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(taken);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    // Another local user listens on localhost's IPv6 address first: the page's requests to
    // localhost would go there.
    const std::uint16_t squatted = FreePort();
    const posix::UniqueFd squatter(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_port = htons(squatted);
    loopback6.sin6_addr = in6addr_loopback;
    const bool ipv6 = squatter &&
                      ::bind(squatter.get(), reinterpret_cast<const sockaddr*>(&loopback6),
                             sizeof loopback6) == 0 &&
                      ::listen(squatter.get(), 1) == 0;
    std::vector<Row> rows = {
        {"port taken",
         {"--listen", "127.0.0.1", "--port", std::to_string(taken)},
         "cannot listen on 127.0.0.1 port " + std::to_string(taken) +
             ": the port is taken (another copy of Vistrel, or another service, uses it)"},
        // A documentation address (RFC 5737): never one of this machine's; nothing is sent.
        {"address elsewhere",
         {"--listen", "192.0.2.1", "--port", std::to_string(taken)},
         "cannot listen on 192.0.2.1 port " + std::to_string(taken) +
             ": the address is not one of this machine's"},
    };
    if (ipv6) {
        rows.push_back({"other loopback address taken",
                        {"--listen", "127.0.0.1", "--port", std::to_string(squatted)},
                        "cannot listen on 127.0.0.1 port " + std::to_string(squatted) +
                            ": the port is taken (another copy of Vistrel, or another service, "
                            "uses it)"});
    } else {
        std::printf("skipped \"other loopback address taken\": no IPv6 loopback here\n");
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TProgramFolder folder;
        TVistrel program(folder, TLaunch{{}, row.arguments, {}});
        const int status = program.WaitExit();
        EXPECT_TRUE(ExitedWith(status, 3)) << status;
        EXPECT_EQ(program.CountLines(kError, kCannotStart), 1) << program.Stderr();
        EXPECT_NE(program.Stderr().find("Vistrel: " + row.reason + "\n"), std::string::npos)
            << program.Stderr();
        EXPECT_FALSE(fs::exists(folder.TempDir()));
    }
}

TEST(StartFailureTest, FailedStartSaysTheEarlierWatchHasEnded) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    fs::create_directories(watched);
    TStarted started(folder, {});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    started.Start(watched);
    // The running watch restarts on the new folder at once and fails: answered 500.
    const auto failed = started.Get("/start?dir=" + folder.Path() + "/missing");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_TRUE(started.Program().WaitLines(kNotice, kWatchEnded + watched + "/", 1))
        << started.Program().Stderr();
    // Nothing was watched before: nothing to say.
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));

    TStarted fresh(folder, {});
    ASSERT_TRUE(fresh.Program().WaitStarted()) << fresh.Program().Stderr();
    ASSERT_TRUE(fresh.Get("/start?dir=" + folder.Path() + "/missing"));
    EXPECT_EQ(fresh.Program().Stderr().find(kWatchEnded), std::string::npos);
    EXPECT_TRUE(ExitedWith(fresh.Program().Stop(SIGTERM), 0));
}

// A page may send any bytes as the folder; the journal gets them as codes.
TEST(StartFailureTest, ControlCharactersOfTheFolderAreEscapedOnStandardError) {
    TProgramFolder folder;
    TStarted started(folder, {});
    ASSERT_TRUE(started.Program().WaitStarted()) << started.Program().Stderr();
    const auto answer = started.Get("/start?dir=/nowhere%0AVistrel:%20forged%1B%5B2J");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 404 Not Found");
    const std::string errors = started.Program().Stderr();
    EXPECT_NE(errors.find("/nowhere\\x0AVistrel: forged\\x1B[2J/"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("\nVistrel: forged"), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    EXPECT_TRUE(ExitedWith(started.Program().Stop(SIGTERM), 0));
}

}  // namespace
}  // namespace vistrel::e2e
