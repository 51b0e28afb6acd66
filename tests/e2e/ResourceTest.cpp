#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IntakeSupport.h"
#include "RawHttp.h"
#include "TestPhotos.h"
#include "VistrelProcess.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

// Guards against a hang only.
constexpr auto kPatience = std::chrono::seconds(60);

// A client that connects and then says nothing; none when the connection was not made in time.
posix::UniqueFd SilentClient() {
    posix::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == EINPROGRESS) {
        pollfd wait{fd.get(), POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&wait, 1, 5000) != 1 ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return {};
        }
    }
    return fd;
}

// Silent sockets beyond what the descriptor limit allows must not starve the program: it keeps
// converting photos and answering new clients.
TEST(ResourceTest, IdleSocketsBeyondTheDescriptorLimitStarveNothing) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    std::filesystem::create_directories(watched);
    TVistrel program(folder, {"prlimit", "--nofile=256:256"});
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    const auto started = Get("/start?dir=" + watched);
    ASSERT_TRUE(started);
    ASSERT_EQ(JpegSize(started->body), TSize(3, 1));

    std::vector<posix::UniqueFd> silent;
    for (int i = 0; i < 400; ++i) {
        if (posix::UniqueFd fd = SilentClient()) {
            silent.push_back(std::move(fd));
        }
    }
    support::writeFile(watched + "/photo.jpg", JpegPhoto(640, 480));
    EXPECT_EQ(AwaitImage(0), TSize(640, 480)) << program.Stderr();
    const auto fresh = Get("/image?index=0");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(JpegSize(fresh->body), TSize(640, 480));
}

// A file system of four pages, room for the markers only, mounted for the life of the object;
// Mounted() is false where this test may not mount (not root, or no mount namespace of our own).
class TSmallFileSystem {
  public:
    explicit TSmallFileSystem(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        // tmpfs is writable by all unless told otherwise, and such a working folder is refused.
        mounted_ = Run("mount -t tmpfs -o size=16k,mode=0700 vistrel-test '" + path_ + "'");
    }
    ~TSmallFileSystem() {
        if (mounted_) {
            Run("umount '" + path_ + "'");
        }
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    bool Grow() { return Run("mount -o remount,size=16m '" + path_ + "'"); }

  private:
    static bool Run(const std::string& command) {
        return std::system((command + " 2>/dev/null").c_str()) == 0;
    }
    std::string path_;
    bool mounted_ = false;
};

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A working folder that is full keeps the photo at its place until there is room again, and the
// person at the camera is told once, not on every pass.
TEST(ResourceTest, PhotoWaitsForRoomInTheWorkingFolderAndIsToldOnce) {
    TProgramFolder folder;
    const std::string watched = folder.Path() + "/watched";
    std::filesystem::create_directories(watched);
    TSmallFileSystem temp(folder.TempDir());
    if (!temp.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    TVistrel program(folder);
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    ASSERT_TRUE(Get("/start?dir=" + watched));
    const std::string photo = watched + "/photo.jpg";
    support::writeFile(photo, JpegPhoto(1600, 1200));
    const std::string waiting = "Vistrel: cannot convert " + photo + " for now";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (CountOf(program.Stderr(), waiting) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(CountOf(program.Stderr(), waiting), 1) << program.Stderr();
    // Several passes later: still waiting, still said once, nothing listed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(CountOf(program.Stderr(), waiting), 1);
    EXPECT_EQ(CountOf(program.Stderr(), "dropped"), 0);
    const auto empty = Get("/image?index=0");
    ASSERT_TRUE(empty);
    EXPECT_EQ(JpegSize(empty->body), TSize(1, 1));

    ASSERT_TRUE(temp.Grow());
    EXPECT_EQ(AwaitImage(0), TSize(1440, 1080)) << program.Stderr();
}

}  // namespace
}  // namespace vistrel::e2e
