// Prints how long Start takes on a tree of 10,000 folders (and how long until the worker has
// watched all of them), and the delay from a file's creation to its OnNotify on the owner's thread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/UniqueFd.h"
#include "watch/DirectoryWatch.h"
#include "watch/InotifySource.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vistrel::watch::TDirectoryWatch;

constexpr int kFolders = 10'000;
constexpr int kFiles = 1'000;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The owner's event loop.
class OwnerLoop {
  public:
    vistrel::watch::TPoster MakePoster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_one();
        };
    }
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                posted_.wait(lock, [this] {
                    return !tasks_.empty();
                });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// Counts the watches the worker adds, to see when its walk is done.
class CountingSource : public vistrel::watch::TInotifySource {
  public:
    explicit CountingSource(std::atomic<int>& added) : added_(added) {}
    int AddWatch(const std::string& path, std::uint32_t mask) override {
        const int watch = TInotifySource::AddWatch(path, mask);
        if (watch >= 0) {
            added_.fetch_add(1, std::memory_order_relaxed);
        }
        return watch;
    }

  private:
    std::atomic<int>& added_;
};

fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "vistrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

void StartOnLargeTree() {
    const fs::path root = MakeTempDir();
    for (int i = 0; i < kFolders; ++i) {
        fs::create_directories(root / std::to_string(i / 100) / std::to_string(i % 100));
    }
    const int folders = kFolders + kFolders / 100;  // the leaves and their 100 parents
    OwnerLoop loop;
    std::atomic<int> added{0};
    TDirectoryWatch watch(loop.MakePoster(), [&added] {
        return std::make_unique<CountingSource>(added);
    });
    watch.SetDirectory(root.string());
    const auto begin = Clock::now();
    watch.Start();
    const auto started = Clock::now();
    while (added.load(std::memory_order_relaxed) < folders + 1) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto walked = Clock::now();
    watch.Stop();
    std::printf("Start on a tree of %d folders         %10.2f ms\n", folders,
                Milliseconds(started - begin));
    std::printf("  until the worker watches all of them %10.2f ms\n", Milliseconds(walked - begin));
    fs::remove_all(root);
}

void NotifyDelay() {
    const fs::path root = MakeTempDir();
    OwnerLoop loop;
    TDirectoryWatch watch(loop.MakePoster());
    std::vector<Clock::time_point> created(kFiles);
    std::vector<double> delays;
    delays.reserve(kFiles);
    std::atomic<int> seen{-1};
    watch.SetOnNotify(
        [&](TDirectoryWatch&, vistrel::watch::TWatchAction action, const std::string& name) {
            if (action != vistrel::watch::waAdded) {
                return;
            }
            const auto now = Clock::now();
            const int index = std::stoi(name.substr(1));
            delays.push_back(Milliseconds(now - created[static_cast<std::size_t>(index)]));
            seen.store(index, std::memory_order_release);
        });
    watch.SetDirectory(root.string());
    watch.Start();
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "f";
            name += std::to_string(i);  // (gcc 12 warns wrongly about "f" + std::to_string)
            const std::string path = (root / name).string();
            created[static_cast<std::size_t>(i)] = Clock::now();
            // Closed at once: only its creation is measured.
            const vistrel::posix::UniqueFd made(
                open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            while (seen.load(std::memory_order_acquire) < i) {
                std::this_thread::yield();
            }
        }
    });
    loop.RunUntil([&] {
        return seen.load(std::memory_order_acquire) == kFiles - 1;
    });
    writer.join();
    watch.Stop();
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double fraction) {
        return delays[std::min(delays.size() - 1,
                               static_cast<std::size_t>(fraction * delays.size()))];
    };
    std::printf("creation to OnNotify, %d files: median %8.3f ms   p99 %8.3f ms\n", kFiles, at(0.5),
                at(0.99));
    fs::remove_all(root);
}

}  // namespace

int main() {
    StartOnLargeTree();
    NotifyDelay();
}
