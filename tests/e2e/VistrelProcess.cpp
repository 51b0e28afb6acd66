/*
 * Runs a copy of the program in its own temporary folder and lets a test watch it from outside.
 * The constructor starts the child with its standard output and error sent to files, and the
 * waiting methods poll the error file for captioned lines. Every way of noticing the child's end
 * goes through waitpid and records the status once, so later calls use the stored result. The
 * folder must exist while the program is being started.
 */
#include "VistrelProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "ShownTexts.h"
#include "tests/support/Files.h"

extern char** environ;

namespace vistrel::e2e {
namespace {

// Guards against a hang only; a healthy program is far quicker.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// The test's environment without a display and with the settings and cache places inside the
// program's folder; extra entries ("NAME=value") win over both.
std::vector<std::string> ProgramEnvironment(const TProgramFolder& folder,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> candidates = extra;
    candidates.push_back("VISTREL_SYSTEM_CONFIG=" + folder.SystemSettings());
    candidates.push_back("XDG_CONFIG_HOME=" + folder.ConfigHome());
    candidates.push_back("XDG_CACHE_HOME=" + folder.CacheHome());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        candidates.emplace_back(*entry);
    }
    // The first entry with a given name is kept, so the order of candidates sets the priority:
    // extra, then the folder's places, then the inherited environment. The names already in the
    // set are dropped from every source.
    std::set<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::string> result;
    for (const std::string& entry : candidates) {
        if (names.insert(entry.substr(0, entry.find('='))).second) {
            result.push_back(entry);
        }
    }
    return result;
}

// The pointers refer into the given strings, so texts must outlive the result and stay unchanged.
// The closing null is the end mark that exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

// mkdtemp replaces the X's in the pattern itself and creates the folder for its owner only, hence
// the wider permissions afterwards.
TProgramFolder::TProgramFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    // Readable by the unprivileged user some tests run the program as.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
    std::filesystem::copy_file(VISTREL_EXECUTABLE, Executable());
}

TProgramFolder::~TProgramFolder() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TVistrel::TVistrel(const TProgramFolder& folder, std::vector<std::string> prefix)
    : TVistrel(folder, TLaunch{std::move(prefix), {}, {}}) {}

// The output files lie beside the folder, not in it, and are emptied at each start. Two objects
// alive on one folder would therefore share and delete the same files.
TVistrel::TVistrel(const TProgramFolder& folder, TLaunch launch)
    : stderrPath_(folder.Path() + ".stderr"), stdoutPath_(folder.Path() + ".stdout") {
    std::vector<std::string> arguments = std::move(launch.prefix);
    // A prefix command goes first and becomes argv[0], looked up in PATH; pid_ is then the process
    // of that command. With no prefix the program itself is argv[0].
    arguments.push_back(folder.Executable());
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment = ProgramEnvironment(folder, launch.environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    // Close-on-exec applies to these descriptors but not to the copies dup2 makes, so the program
    // inherits only 0, 1 and 2 from them.
    const int errorFile =
        ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int outputFile =
        ::open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFile = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errorFile < 0 || outputFile < 0 || nullFile < 0) {
        throw std::runtime_error("cannot open the program's output files");
    }
    // The constructor does not wait for the program to be ready. If exec fails, the child ends
    // with code 127, seen later through its wait status.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(nullFile, 0);
        ::dup2(outputFile, 1);
        ::dup2(errorFile, 2);
        ::chdir(folder.Path().c_str());
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errorFile);
    ::close(outputFile);
    ::close(nullFile);
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

TVistrel::~TVistrel() {
    // Once reaped, the process number may belong to another process, so the signal is sent only
    // before that.
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitExit();
    }
    std::error_code ignored;
    std::filesystem::remove(stderrPath_, ignored);
    std::filesystem::remove(stdoutPath_, ignored);
}

bool TVistrel::Alive() {
    if (exited_) {
        return false;
    }
    // WNOHANG returns 0 while the child runs. When it has ended, this call reaps it and keeps
    // status_ for WaitExit.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
    }
    return !exited_;
}

// Returns the raw wait status, to be read with WIFEXITED, WTERMSIG and the like, not the plain
// exit code.
int TVistrel::WaitExit() {
    if (!exited_) {
        ::waitpid(pid_, &status_, 0);
        exited_ = true;
    }
    return status_;
}

int TVistrel::Stop(int signal) {
    if (!exited_) {
        ::kill(pid_, signal);
    }
    return WaitExit();
}

bool TVistrel::WaitStarted() {
    return WaitLines(kNotice, kStarted, 1);
}

std::string TVistrel::Stderr() const {
    return support::readText(stderrPath_);
}

std::string TVistrel::Stdout() const {
    return support::readText(stdoutPath_);
}

int TVistrel::CountLines(const std::string& title, const std::string& text) const {
    // The newline makes the text match up to the line's end, so a notice followed by a folder or
    // file must be passed with that part included.
    const std::string wanted = "[" + title + "] " + text + "\n";
    const std::string all = Stderr();
    int count = 0;
    for (std::size_t at = all.find(wanted); at != std::string::npos;
         at = all.find(wanted, at + wanted.size())) {
        ++count;
    }
    return count;
}

// Counts from the start of the output, not from the call: to wait for a second notice after a
// first, pass 2. More lines than asked for also succeed.
bool TVistrel::WaitLines(const std::string& title, const std::string& text, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (CountLines(title, text) >= count) {
            return true;
        }
        if (!Alive()) {
            // The program may have written its last lines between the count above and its exit, so
            // they are counted once more.
            return CountLines(title, text) >= count;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

}  // namespace vistrel::e2e
