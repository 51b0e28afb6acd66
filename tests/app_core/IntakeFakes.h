#pragma once

// A fake shell, clock, lock probe, worker and converter around a TIntakeQueue, for tests that drive
// the intake step by step on one thread: conversions run only when the test says so, in the order
// it chooses, and the UI thread's posted calls run only when the test drains them.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/IntakeQueue.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app::testing {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TScratchFolder {
  public:
    TScratchFolder() { path_ = support::makeTempFolder("intake-"); }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The shell: notices, listings and log lines go into one record of what the person at the camera
// and the log would see, in order.
class TFakeShell : public TIntakeShell {
  public:
    std::vector<std::string> seen;
    std::vector<std::string> listed;
    bool timerRunning = false;
    int passesEnded = 0;

    void PostToUi(std::function<void()> task) override { posted_.push_back(std::move(task)); }
    void StartTimer() override { timerRunning = true; }
    void StopTimer() override { timerRunning = false; }
    void Notice(TIntakeNotice notice, const std::string& detail) override {
        switch (notice) {
            case TIntakeNotice::PhotoFound:
                seen.push_back("found");
                break;
            case TIntakeNotice::PhotoConverted:
                seen.push_back("converted");
                break;
            case TIntakeNotice::WaitingForWriter:
                seen.push_back("waiting " + detail);
                break;
            case TIntakeNotice::Reason:
                seen.push_back("reason " + detail);
                break;
        }
    }
    void Log(const std::string& line) override { seen.push_back("log " + line); }
    void Listed(const std::string& output) override {
        listed.push_back(output);
        seen.push_back("listed " + std::filesystem::path(output).filename().string());
    }
    void PassEnded() override { ++passesEnded; }
    void WorkingFolderRemade() override { seen.push_back("working folder remade"); }

    // Runs what was posted to the UI thread, and what that posts in turn.
    void RunPosted() {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
    }

  private:
    std::deque<std::function<void()>> posted_;
};

// Workers that run nothing by themselves, and a converter that answers from a table: by default
// a file converts into outputs/<its name>.jpg.
class TFakeWorkers {
  public:
    explicit TFakeWorkers(std::string outputFolder) : outputFolder_(std::move(outputFolder)) {}

    // What a conversion of the file named name (no folder) answers instead of converting.
    std::map<std::string, TConversionOutcome> answers;
    // The names handed to the workers, in order.
    std::vector<std::string> handedOut;

    std::size_t Waiting() const { return tasks_.size(); }

    // Runs the conversion of the file named name, handed out and not yet run.
    bool Finish(const std::string& name) {
        const auto task = tasks_.find(name);
        if (task == tasks_.end()) {
            return false;
        }
        auto run = std::move(task->second);
        tasks_.erase(task);
        run();
        return true;
    }

    TIntakeSeams Seams(std::size_t workers, std::function<THeldFiles::TClock::time_point()> now,
                       std::function<bool(const std::string&)> held) {
        TIntakeSeams seams;
        seams.now = std::move(now);
        seams.probe = [held =
                           std::move(held)](const std::string& path) -> std::optional<TOpenProbe> {
            if (!std::filesystem::is_regular_file(path)) {
                return std::nullopt;
            }
            return TOpenProbe{held(path) ? TOpenByOthers::Yes : TOpenByOthers::No, {}};
        };
        seams.recognised = [](std::span<const std::uint8_t> leading) {
            return leading.size() >= 3 && leading[0] == 'I' && leading[1] == 'M' &&
                   leading[2] == 'G';
        };
        seams.workers = workers;
        seams.runOnWorker = [this](const std::string& path, std::function<void()> task) {
            const std::string name = std::filesystem::path(path).filename().string();
            tasks_.emplace(name, std::move(task));
            handedOut.push_back(name);
        };
        seams.converter = [this](const std::string& path) {
            return Convert(path);
        };
        return seams;
    }

  private:
    TConversionOutcome Convert(const std::string& path) {
        const std::string name = std::filesystem::path(path).filename().string();
        const auto answer = answers.find(name);
        if (answer != answers.end()) {
            return answer->second;
        }
        const std::string output = outputFolder_ + "/" + name + ".jpg";
        WriteText(output, "JPEG");
        // The folder it was written in, where an output never listed is removed.
        return {TConversionOutcome::TKind::Converted,
                output,
                {},
                {},
                std::make_shared<const os::HeldFolder>(os::HeldFolder::open(outputFolder_ + "/"))};
    }

    std::string outputFolder_;
    // Handed out, not yet run; by the name of the file they convert.
    std::multimap<std::string, std::function<void()>> tasks_;
};

}  // namespace vistrel::app::testing
