#include "WatchTestSupport.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vistrel::watch::testing {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vistrel-watch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::byte> Record(int watch, std::uint32_t mask, std::uint32_t cookie,
                              const std::string& name) {
    const std::size_t nameBytes = name.empty() ? 0 : (name.size() / 16 + 1) * 16;
    inotify_event header{watch, mask, cookie, static_cast<std::uint32_t>(nameBytes)};
    std::vector<std::byte> bytes(sizeof header + nameBytes);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, name.data(), name.size());
    return bytes;
}

ScriptState::ScriptState() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScriptState::~ScriptState() {
    close(wakeFd);
}

void ScriptState::StartLosing() {
    std::lock_guard lock(mutex);
    losing = true;
}

void ScriptState::InjectAfterLoss(std::vector<std::byte> bytes) {
    std::lock_guard lock(mutex);
    losing = false;
    injected.push_back({true, std::move(bytes)});
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

void ScriptState::Inject(std::vector<std::byte> bytes) {
    std::lock_guard lock(mutex);
    injected.push_back({false, std::move(bytes)});
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

bool ScriptState::WaitForWatch(const std::filesystem::path& path) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] {
        for (const std::string& watched : watchedPaths) {
            if (std::filesystem::path(watched) == path) {
                return true;
            }
        }
        return false;
    });
}

int ScriptState::RootWatch() {
    std::lock_guard lock(mutex);
    return rootWatch;
}

int ScriptedSource::AddWatch(const std::string& path, std::uint32_t mask) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->rootWatch >= 0 && state_->subfolderFault) {
            if (const int fault = state_->subfolderFault(path); fault != 0) {
                return fault;
            }
        }
    }
    const int watch = real_.AddWatch(path, mask);
    bool subfolder = false;
    std::function<void(const std::string&, int)> onSubfolder;
    {
        std::lock_guard lock(state_->mutex);
        if (watch >= 0) {
            state_->watchedPaths.push_back(path);
            if (state_->rootWatch < 0) {
                state_->rootWatch = watch;
            } else {
                subfolder = true;
                onSubfolder = state_->onSubfolderWatch;
            }
        }
    }
    state_->changed.notify_all();
    if (subfolder && onSubfolder) {
        onSubfolder(path, watch);
    }
    return watch;
}

TWatchEventSource::WaitResult ScriptedSource::Wait(int abortFd, int timeoutMs, int* error) {
    return WaitReadable(real_.Fd(), state_->wakeFd, abortFd, timeoutMs, error);
}

void ScriptedSource::DropQueued() {
    std::vector<std::byte> scratch(64 * 1024);
    while (real_.Read(scratch) > 0) {
    }
}

long ScriptedSource::Read(std::span<std::byte> buffer) {
    std::lock_guard lock(state_->mutex);
    if (!state_->injected.empty()) {
        ScriptState::Injection next = std::move(state_->injected.front());
        state_->injected.pop_front();
        if (state_->injected.empty()) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(state_->wakeFd, &count, sizeof count);
        }
        if (next.dropQueued) {
            DropQueued();
        }
        const std::size_t size = std::min(buffer.size(), next.bytes.size());
        std::memcpy(buffer.data(), next.bytes.data(), size);
        return static_cast<long>(size);
    }
    if (state_->losing) {
        DropQueued();
        return 0;
    }
    return real_.Read(buffer);
}

std::size_t ScriptedSource::Pending() {
    std::lock_guard lock(state_->mutex);
    std::size_t pending = real_.Pending();
    for (const auto& injection : state_->injected) {
        pending += injection.bytes.size();
    }
    return pending;
}

void StuckState::Release() {
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
}

bool StuckState::WaitDestroyed() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [this] {
        return destroyed;
    });
}

StuckSource::~StuckSource() {
    {
        std::lock_guard lock(state_->mutex);
        state_->destroyed = true;
    }
    state_->changed.notify_all();
}

TWatchEventSource::WaitResult StuckSource::Wait(int, int, int*) {
    std::unique_lock lock(state_->mutex);
    state_->waiting = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [this] {
        return state_->released;
    });
    return WaitResult::TimedOut;
}

}  // namespace vistrel::watch::testing
