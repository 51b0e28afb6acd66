#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::app {

// A fixed set of threads that run conversions beside the UI thread, one task each at a time.
// Run and Stop are called from one thread (the UI thread); tasks run on the workers and must
// report back by posting, never by touching the caller's state.
class TConversionWorkers {
  public:
    // Each conversion holds a photo's source, its decoded picture and two full-size bitmaps (tens
    // of megabytes for a large photo): more workers than this would trade memory for little speed
    // on the machines a camera is attached to.
    static constexpr std::size_t kMaxWorkers = 8;

    // As many as the machine has cores, at least one, at most kMaxWorkers.
    static std::size_t DefaultCount();

    explicit TConversionWorkers(std::size_t count = DefaultCount());
    // Stops with kStopWait.
    ~TConversionWorkers();
    TConversionWorkers(const TConversionWorkers&) = delete;
    TConversionWorkers& operator=(const TConversionWorkers&) = delete;

    std::size_t Count() const { return threads_.size(); }

    // Runs task on the first free worker; tasks wait in order of arrival. Ignored after Stop.
    void Run(std::function<void()> task);

    // Drops the tasks not yet begun and waits up to bound for the ones under way. True when every
    // worker has ended; otherwise the rest are let go (they keep what they share alive) and end
    // on their own once their task returns.
    bool Stop(std::chrono::milliseconds bound);

    // How long the end of the program waits for conversions under way: a photo of the largest
    // size the decoders accept converts well within it.
    static constexpr std::chrono::milliseconds kStopWait{10000};

  private:
    // Shared with the workers, so that a worker let go by Stop never outlives what it uses.
    struct TShared {
        std::mutex mutex;
        std::condition_variable work;   // a task arrived, or the end
        std::condition_variable ended;  // a worker ended
        std::deque<std::function<void()>> tasks;
        std::size_t running = 0;  // workers that have not ended
        bool stopping = false;
    };

    static void Work(const std::shared_ptr<TShared>& shared);

    std::shared_ptr<TShared> shared_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

}  // namespace vistrel::app
