/*
 * Runs the program as a child process and checks its start and its end from outside: the files in
 * the working folder, the lines on standard error and the exit status. Each test lays out the
 * folder before it constructs TVistrel, since what lies there at launch is what the start has to
 * deal with. WaitStarted has to succeed before the folder is inspected, and the status from Stop
 * or WaitExit shows how the process ended.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "RawHttp.h"
#include "ShownTexts.h"
#include "VistrelProcess.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {
namespace {

// Names of one level only, links under their own name. The set makes comparisons independent of
// the order in which the directory is listed; a missing folder throws and so fails the test.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(LifecycleTest, StartEmptiesTheWorkingFolderAndWritesTheMarkers) {
    TProgramFolder folder;
    std::filesystem::create_directories(folder.TempDir());
    // What an earlier run left goes.
    for (const char* own :
         {"20240101-120000000.jpg", ".converting-Ab12Cd", "success.jpg", "version.jpg"}) {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the program starts.
        std::ofstream(folder.TempDir() + "/" + own) << "left over";
    }
    // What Vistrel never makes stays, links are never followed, and a line says so.
    std::filesystem::create_directories(folder.TempDir() + "/old/deeper");
    std::ofstream(folder.TempDir() + "/old/deeper/photo.jpg") << "someone's";
    const std::string outside = folder.Path() + "/outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/precious.txt") << "keep";
    std::filesystem::create_directory_symlink(outside, folder.TempDir() + "/link");

    TVistrel program(folder);
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    EXPECT_EQ(Entries(folder.TempDir()),
              (std::set<std::string>{"link", "old", "success.jpg", "version.jpg"}));
    // The names alone prove nothing, as both files were there before. "left over" is no JPEG, so a
    // size of 1 × 1 or 3 × 1 shows new content.
    EXPECT_EQ(JpegSize(support::readText(folder.TempDir() + "/success.jpg")), std::make_pair(1, 1));
    EXPECT_EQ(JpegSize(support::readText(folder.TempDir() + "/version.jpg")), std::make_pair(3, 1));
    EXPECT_TRUE(std::filesystem::exists(outside + "/precious.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder.TempDir() + "/old/deeper/photo.jpg"));
    // The two are "old" and "link"; the photo deeper down is not counted. The match ends before
    // the names, so their order is free.
    EXPECT_NE(program.Stderr().find("Vistrel: left 2 entries in " + folder.TempDir() +
                                    "/ that Vistrel did not make: "),
              std::string::npos)
        << program.Stderr();
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

TEST(LifecycleTest, LinkNamedTempIsRemovedNotFollowed) {
    TProgramFolder folder;
    const std::string target = folder.Path() + "/elsewhere";
    std::filesystem::create_directories(target);
    std::ofstream(target + "/precious.txt") << "keep";
    std::filesystem::create_directory_symlink(target, folder.TempDir());

    TVistrel program(folder);
    ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
    // Entries would follow a link, so this check alone tells a real folder from one.
    EXPECT_FALSE(std::filesystem::is_symlink(folder.TempDir()));
    EXPECT_EQ(Entries(folder.TempDir()), (std::set<std::string>{"success.jpg", "version.jpg"}));
    // Equality covers both harms: the file deleted, or markers written through the link.
    EXPECT_EQ(Entries(target), std::set<std::string>{"precious.txt"});
    EXPECT_TRUE(ExitedWith(program.Stop(SIGTERM), 0));
}

TEST(LifecycleTest, UnwritableFolderEndsWithTheTemporaryFilesMessage) {
    struct Row {
        std::string name;
        bool asUnprivilegedUser;
    };
    for (const Row& row : {Row{"regular file named temp", false}, Row{"read-only folder", true}}) {
        SCOPED_TRACE(row.name);
        if (row.asUnprivilegedUser && ::geteuid() != 0) {
            continue;  // only root can switch to another user for this case
        }
        TProgramFolder folder;
        std::vector<std::string> prefix;
        if (row.asUnprivilegedUser) {
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        } else {
            // A regular file at this path blocks the folder even for root.
            std::ofstream(folder.TempDir()) << "in the way";
        }
        TVistrel program(folder, prefix);
        const int status = program.WaitExit();
        // Death by a signal fails here too, since WIFEXITED is then false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        EXPECT_EQ(program.CountLines(kError, kCannotCreateTempFiles), 1) << program.Stderr();
        EXPECT_EQ(program.CountLines(kNotice, kStarted), 0);
    }
}

TEST(LifecycleTest, TerminationSignalsEndTheProgramInOrder) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TProgramFolder folder;
        TVistrel program(folder);
        ASSERT_TRUE(program.WaitStarted()) << program.Stderr();
        // A signal left to its default action would kill the process, which is not an exit with 0.
        const int status = program.Stop(signal);
        EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << program.Stderr();
        // The port is free again at once.
        TVistrel next(folder);
        ASSERT_TRUE(next.WaitStarted()) << next.Stderr();
        EXPECT_TRUE(ExitedWith(next.Stop(SIGTERM), 0));
    }
}

}  // namespace
}  // namespace vistrel::e2e
