#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "platform/posix/UniqueFd.h"

class QSocketNotifier;

namespace vistrel::app {

// SIGTERM, SIGINT and SIGHUP (the session ending, the terminal closing, Ctrl+C) reach the UI
// thread through a signalfd, so the program can end in order instead of inside a signal handler.
class TTerminationSignals : public QObject {
    Q_OBJECT
  public:
    // Blocks the three signals in the calling thread. Call from main before any other thread
    // exists: threads inherit the mask, so only the descriptor ever receives them. Child
    // processes made by fork() start with no signal blocked and what posix::setProcessSignals
    // ignores at default.
    static void BlockInThisThread();

    // onSignal runs on the UI thread for every signal that arrives.
    explicit TTerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TTerminationSignals() override;

  private:
    void ReadSignals();

    posix::UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onSignal_;
};

}  // namespace vistrel::app
