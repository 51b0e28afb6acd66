#pragma once

#include <sys/types.h>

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

  private:
    std::string path_;
};

// The program running headless (no display), its standard error captured in a file.
class TVistrel {
  public:
    // prefix: a command to run the program through (for example setpriv with its options).
    explicit TVistrel(const TProgramFolder& folder, std::vector<std::string> prefix = {});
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
    // Occurrences of "[title] text" at the start of a line's message part.
    int CountLines(const std::string& title, const std::string& text) const;
    // Waits until at least count such lines were written; false if the program ended first.
    bool WaitLines(const std::string& title, const std::string& text, int count);

  private:
    bool Alive();

    std::string stderrPath_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

inline constexpr char kNotice[] = "提示";
inline constexpr char kError[] = "错误";

}  // namespace vistrel::e2e
