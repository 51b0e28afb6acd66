#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form/FormShell.h"
#include "app/form/FormWatch.h"

namespace vistrel::app::test {

// A timer the test fires by hand.
class FakeTimer : public TFormTimer {
  public:
    FakeTimer(TFormShell::TTimerKind kind, std::function<void()> onTimeout)
        : kind_(kind), onTimeout_(std::move(onTimeout)) {}
    void Start(std::chrono::milliseconds interval) override {
        active_ = true;
        interval_ = interval;
    }
    void Stop() override { active_ = false; }
    bool Active() const override { return active_; }
    std::chrono::milliseconds interval() const { return interval_; }

    // What the event loop does when the interval has passed.
    void fire() {
        if (kind_ == TFormShell::TTimerKind::SingleShot) {
            active_ = false;
        }
        onTimeout_();
    }

  private:
    TFormShell::TTimerKind kind_;
    std::function<void()> onTimeout_;
    bool active_ = false;
    std::chrono::milliseconds interval_{0};
};

struct Shown {
    std::string caption;
    std::string text;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// The shell as a test runs it: posted tasks wait in a queue until the test's thread runs them, in
// order; timers fire when the test says. Post is safe on any thread, the rest belongs to the
// test's thread.
class FakeShell : public TFormShell {
  public:
    void Post(std::function<void()> task) override {
        {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    std::unique_ptr<TFormTimer> CreateTimer(const char* name, TTimerKind kind,
                                            std::function<void()> onTimeout) override {
        auto timer = std::make_unique<FakeTimer>(kind, [this, onTimeout = std::move(onTimeout)] {
            guarded(onTimeout);
        });
        timers_[name] = timer.get();
        return timer;
    }
    void ShowNotice(const std::string& title, const std::string& text) override {
        notices.push_back({title, text});
    }
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text});
    }
    bool AskOkCancel(const std::string& caption, const std::string& text) override {
        questions.push_back({caption, text});
        return answerOk;
    }
    void Quit() override { ++quits; }
    void ShowTrayIcon() override { ++trayShown; }
    void PauseBeforeRetry() override { ++pauses; }
    void WriteErrorLine(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        logged_.push_back(text);
    }

    // The lines written to the log so far.
    std::vector<std::string> logged() const {
        const std::lock_guard lock(mutex_);
        return logged_;
    }

    // The timer the form made under that name; it lives as long as the form.
    FakeTimer& timer(const std::string& name) {
        const auto found = timers_.find(name);
        if (found == timers_.end()) {
            throw std::logic_error("no timer " + name);
        }
        return *found->second;
    }

    // Runs the tasks queued now, not those they or other threads queue meanwhile.
    void runQueued() {
        std::size_t count = 0;
        {
            const std::lock_guard lock(mutex_);
            count = posted_.size();
        }
        for (; count > 0; --count) {
            runOne();
        }
    }

    // Runs tasks as they come until done() holds; false when none came for a long time (a hang).
    bool runUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (!runOne()) {
                return false;
            }
        }
        return true;
    }

    // Waits for the next task and runs it, as the event loop would (guarded).
    bool runOne() {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Only against a hang of the test; nothing here waits on time.
            if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] {
                    return !posted_.empty();
                })) {
                return false;
            }
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        guarded(task);
        return true;
    }

    std::vector<Shown> notices;
    std::vector<Shown> boxes;
    std::vector<Shown> questions;
    bool answerOk = true;
    int quits = 0;
    int trayShown = 0;
    int pauses = 0;
    // Messages of exceptions that escaped a task or a timer (the standard error box).
    std::vector<std::string> escaped;

  private:
    void guarded(const std::function<void()>& task) {
        try {
            task();
        } catch (const std::exception& error) {
            escaped.emplace_back(error.what());
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;  // guarded by mutex_
    std::vector<std::string> logged_;           // guarded by mutex_
    std::map<std::string, FakeTimer*> timers_;
};

// What the form did to its watcher, and the watcher's handlers for the test to call.
struct FakeWatchState {
    std::string directory;
    bool running = false;
    bool subTree = false;
    bool stayInside = false;
    // The call that throws: "SetDirectory" or "Start".
    std::string failing;
    TFormWatch* watch = nullptr;
    TFormWatch::TOnNotify onNotify;
    TFormWatch::TOnError onError;
    TFormWatch::TOnClosed onClosed;
};

class FakeWatch : public TFormWatch {
  public:
    explicit FakeWatch(FakeWatchState& state) : state_(state) { state_.watch = this; }
    ~FakeWatch() override { state_.watch = nullptr; }

    std::string TrimControls(const std::string& value) const override {
        const auto first = value.find_first_not_of(" \t\r\n");
        const auto last = value.find_last_not_of(" \t\r\n");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    void SetDirectory(const std::string& value) override {
        // The real watcher restarts a running watch on its new folder: a failure leaves none.
        if (state_.failing == "SetDirectory") {
            state_.running = false;
            throw std::runtime_error("cannot watch " + value);
        }
        state_.directory = TrimControls(value);
    }
    std::string Directory() const override { return state_.directory; }
    void Start() override {
        if (state_.failing == "Start") {
            throw std::runtime_error("cannot start");
        }
        state_.running = true;
    }
    void Stop() override { state_.running = false; }
    bool Running() const override { return state_.running; }
    void SetWatchSubTree(bool value) override { state_.subTree = value; }
    void SetStayInside(bool value) override { state_.stayInside = value; }
    void SetOnNotify(TOnNotify handler) override { state_.onNotify = std::move(handler); }
    void SetOnError(TOnError handler) override { state_.onError = std::move(handler); }
    void SetOnClosed(TOnClosed handler) override { state_.onClosed = std::move(handler); }

  private:
    FakeWatchState& state_;
};

}  // namespace vistrel::app::test
