// Serves one file for every request that reaches the handler, the way the program answers
// "/image": the request is handed to a separate thread standing in for the UI thread, which
// answers with the file and learns afterwards whether it was sent.
//   http-bench-server PORT FILE
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http/OpenFileLimit.h"
#include "platform/http/Server.h"
#include "platform/posix/ProcessSignals.h"

namespace {

// A queue of work run in order on one thread, like posted events on the UI thread.
class WorkThread {
  public:
    WorkThread()
        : thread_([this] {
              run();
          }) {}
    ~WorkThread() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] {
                return done_ || !queue_.empty();
            });
            if (queue_.empty()) {
                return;
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    bool done_ = false;                        // guarded by mutex_
    std::thread thread_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT FILE\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const std::string file = argv[2];
    vistrel::posix::setProcessSignals();
    vistrel::http::raiseOpenFileLimit();

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    WorkThread ui;
    unsigned long long sent = 0;  // owned by the work thread
    vistrel::http::Server server(
        port, [&](vistrel::http::Request, vistrel::http::Completion completion) {
            ui.post([&, completion] {
                vistrel::http::Answer answer = vistrel::http::Answer::file(file);
                answer.afterSend = [&](bool ok) {
                    if (ok) {
                        ui.post([&] {
                            ++sent;
                        });
                    }
                };
                completion(std::move(answer));
            });
        });
    std::printf("listening on %u\n", server.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    ui.post([&] {
        std::printf("answers sent: %llu\n", sent);
    });
    return 0;
}
