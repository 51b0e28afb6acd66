#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/watch/TaskQueue.h"
#include "watch/DirectoryWatch.h"
#include "watch/InotifySource.h"

namespace vistrel::watch::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Quietly does nothing where the folder is gone: some tests write into a removed folder on purpose.
void WriteFile(const std::filesystem::path& path, const std::string& content = "x");

// One inotify record as the kernel lays it out.
std::vector<std::byte> Record(int watch, std::uint32_t mask, std::uint32_t cookie = 0,
                              const std::string& name = "");

// Shared between a test and the ScriptedSource the worker owns.
struct ScriptState {
    ScriptState();
    ~ScriptState();

    // Real records read from now on are thrown away (changes the kernel "lost").
    void StartLosing();
    // Stops losing, throws away what is still queued, then serves the bytes as one read.
    void InjectAfterLoss(std::vector<std::byte> bytes);
    void Inject(std::vector<std::byte> bytes);
    bool WaitForWatch(const std::filesystem::path& path);
    int RootWatch();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> watchedPaths;
    int rootWatch = -1;
    bool losing = false;
    struct Injection {
        bool dropQueued = false;
        std::vector<std::byte> bytes;
    };
    std::deque<Injection> injected;
    int wakeFd = -1;
    // Result for AddWatch of a subfolder instead of the kernel's, when it returns non-zero.
    std::function<int(const std::string&)> subfolderFault;
    // Called with each subfolder's path and watch once it is added, before the worker goes on.
    std::function<void(const std::string&, int)> onSubfolderWatch;
};

// Real inotify with records that a test adds, drops or refuses.
class ScriptedSource : public TWatchEventSource {
  public:
    explicit ScriptedSource(std::shared_ptr<ScriptState> state) : state_(std::move(state)) {}
    int AddWatch(const std::string& path, std::uint32_t mask) override;
    void RemoveWatch(int watch) override { real_.RemoveWatch(watch); }
    WaitResult Wait(int abortFd, int timeoutMs, int* error) override;
    long Read(std::span<std::byte> buffer) override;
    std::size_t Pending() override;

  private:
    void DropQueued();
    std::shared_ptr<ScriptState> state_;
    TInotifySource real_;
};

// A source whose wait hangs, ignoring the abort, until the test releases it.
struct StuckState {
    void Release();
    bool WaitDestroyed();
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool released = false;
    bool destroyed = false;
};

class StuckSource : public TWatchEventSource {
  public:
    explicit StuckSource(std::shared_ptr<StuckState> state) : state_(std::move(state)) {}
    ~StuckSource() override;
    int AddWatch(const std::string&, std::uint32_t) override { return 1; }
    void RemoveWatch(int) override {}
    WaitResult Wait(int abortFd, int timeoutMs, int* error) override;
    long Read(std::span<std::byte>) override { return 0; }
    std::size_t Pending() override { return 0; }

  private:
    std::shared_ptr<StuckState> state_;
};

}  // namespace vistrel::watch::testing
