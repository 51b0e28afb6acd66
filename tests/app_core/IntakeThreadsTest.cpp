#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "IntakeFakes.h"
#include "app/core/ConversionWorkers.h"
#include "app/core/IntakeQueue.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// The shell of a UI thread that the test runs itself: posts from the workers wait in a queue
// until the test takes them.
class TThreadShell : public testing::TFakeShell {
  public:
    void PostToUi(std::function<void()> task) override {
        {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(task));
        }
        arrived_.notify_all();
    }

    // Runs posted calls on this thread until done() holds after one.
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [this] {
                    return !posted_.empty();
                });
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

// Conversions that each wait until the test lets them finish, so that they finish in the order
// the test chooses.
class TReleasedConverter {
  public:
    explicit TReleasedConverter(std::string outputs) : outputs_(std::move(outputs)) {}

    TConversionOutcome operator()(const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        std::unique_lock lock(mutex_);
        ++begun_;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return released_.contains(name);
        });
        lock.unlock();
        const std::string output = outputs_ + "/" + name + ".jpg";
        testing::WriteText(output, "JPEG");
        // The folder it was written in, where an output never listed is removed.
        return {TConversionOutcome::TKind::Converted,
                output,
                {},
                {},
                std::make_shared<const os::HeldFolder>(os::HeldFolder::open(outputs_ + "/"))};
    }

    void AwaitBegun(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return begun_ >= count;
        });
    }

    void Release(const std::string& name) {
        {
            const std::lock_guard lock(mutex_);
            released_.insert(name);
        }
        changed_.notify_all();
    }

  private:
    std::string outputs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    std::set<std::string> released_;
};

// Real workers: conversions that finish last to first are listed first to last, and a new watch
// period while they run removes what they make.
TEST(IntakeThreadsTest, ResultsOfRealWorkersAreListedInQueueOrder) {
    testing::TScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string watched = scratch.Path() + "/watched";
    const std::string outputs = scratch.Path() + "/outputs";
    fs::create_directories(watched);
    fs::create_directories(outputs);

    TThreadShell shell;
    TReleasedConverter converter(outputs);
    const std::vector<std::string> names{"a", "b", "c"};
    {
        TConversionWorkers workers(names.size());
        TIntakeSeams seams;
        seams.probe = [](const std::string&) {
            return TOpenProbe{TOpenByOthers::No, {}};
        };
        seams.recognised = [](std::span<const std::uint8_t>) {
            return true;
        };
        seams.runOnWorker = [&workers](const std::string&, std::function<void()> task) {
            workers.Run(std::move(task));
        };
        seams.workers = workers.Count();
        seams.converter = [&converter](const std::string& path) {
            return converter(path);
        };
        TIntakeQueue intake(shell, std::move(seams));

        intake.StartPeriod();
        for (const std::string& name : names) {
            testing::WriteText(watched + "/" + name, "IMG");
            intake.Announced(TFileEvent::Added, watched + "/" + name);
        }
        intake.TimerFired();
        converter.AwaitBegun(3);
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            converter.Release(*name);
        }
        shell.RunUntil([&] {
            return shell.listed.size() == names.size();
        });
        EXPECT_EQ(shell.listed, (std::vector<std::string>{outputs + "/a.jpg", outputs + "/b.jpg",
                                                          outputs + "/c.jpg"}));

        // Two more, the second finishing first; a new period begins while they run, and its
        // photos get the workers only as the old conversions come back.
        auto announce = [&](const std::vector<std::string>& more) {
            for (const std::string& name : more) {
                testing::WriteText(watched + "/" + name, "IMG");
                intake.Announced(TFileEvent::Added, watched + "/" + name);
            }
            intake.TimerFired();
        };
        announce({"d", "e"});
        converter.AwaitBegun(5);
        converter.Release("e");
        intake.StartPeriod();
        announce({"f", "g", "h"});
        converter.Release("d");
        for (const std::string name : {"h", "g", "f"}) {
            converter.Release(name);
        }
        shell.RunUntil([&] {
            return shell.listed.size() == 6;
        });
        intake.Close();
        EXPECT_TRUE(workers.Stop(TConversionWorkers::kStopWait));
    }
    EXPECT_EQ(shell.listed, (std::vector<std::string>{outputs + "/a.jpg", outputs + "/b.jpg",
                                                      outputs + "/c.jpg", outputs + "/f.jpg",
                                                      outputs + "/g.jpg", outputs + "/h.jpg"}));
    EXPECT_FALSE(fs::exists(outputs + "/d.jpg"));
    EXPECT_FALSE(fs::exists(outputs + "/e.jpg"));
}

}  // namespace
}  // namespace vistrel::app
