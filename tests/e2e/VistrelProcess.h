#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace vistrel::e2e {

// A temporary folder with a copy of the built program, so that the program's working folder
// (temp/ beside the executable) is fresh. Removed with everything in it on destruction.
class TProgramFolder {
  public:
    TProgramFolder();
    ~TProgramFolder();
    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;

    const std::string& Path() const { return path_; }  // without trailing "/"
    std::string Executable() const { return path_ + "/vistrel"; }
    std::string TempDir() const { return path_ + "/temp"; }
    // The program started here reads its settings files and finds its cache folder here, never in
    // the machine's or the user's own places; none of them exists until a test makes it.
    std::string SystemSettings() const { return path_ + "/system.conf"; }
    std::string ConfigHome() const { return path_ + "/config"; }
    std::string UserSettings() const { return ConfigHome() + "/vistrel/vistrel.conf"; }
    std::string CacheHome() const { return path_ + "/cache"; }

  private:
    std::string path_;
};

// How to start the program beyond running it as it is.
struct TLaunch {
    std::vector<std::string> prefix;       // a command to run it through (setpriv with options)
    std::vector<std::string> arguments;    // after the executable's name
    std::vector<std::string> environment;  // "NAME=value", over the test's own
};

// The program running headless (no display), its standard output and error captured in files.
class TVistrel {
  public:
    // prefix: a command to run the program through (for example setpriv with its options).
    explicit TVistrel(const TProgramFolder& folder, std::vector<std::string> prefix = {});
    TVistrel(const TProgramFolder& folder, TLaunch launch);
    ~TVistrel();
    TVistrel(const TVistrel&) = delete;
    TVistrel& operator=(const TVistrel&) = delete;

    // Waits for the started notice; false if the program ended first.
    bool WaitStarted();
    // Waits until the program ends and returns its wait status.
    int WaitExit();
    // Sends a signal and waits for the end; returns the wait status.
    int Stop(int signal);

    std::string Stderr() const;
    std::string Stdout() const;
    // Occurrences of "[title] text" at the start of a line's message part.
    int CountLines(const std::string& title, const std::string& text) const;
    // Waits until at least count such lines were written; false if the program ended first.
    bool WaitLines(const std::string& title, const std::string& text, int count);

  private:
    bool Alive();

    std::string stderrPath_;
    std::string stdoutPath_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// Whether a wait status is that of a program that ended with exit code.
inline bool ExitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

}  // namespace vistrel::e2e
