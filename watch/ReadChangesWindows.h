#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vistrel::watch {

// How the worker reaches the component: each call posts a task to the owner's thread. Called on
// the worker thread, and never once the worker has been told to stop.
struct TReadChangesTarget {
    std::function<void(std::uint32_t actionCode, const std::string& fileName)> notify;
    std::function<void(std::int32_t errorCode, const std::string& errorMessage)> error;
};

// The worker of one start: an overlapped ReadDirectoryChangesW on the folder, turn after turn,
// posting what changed with names relative to the folder ("/" between folders, long names for
// 8.3 short ones). It is never restarted. The thread shares ownership of everything it uses (the
// folder's handle, the buffer the system writes into, the events), so that a worker that does
// not end in time is left to end by itself and release them, rather than being killed while it
// might hold the heap's lock or have a read outstanding into freed memory.
class TReadChangesThread {
  public:
    // One unit of the buffer: the record's 12-byte header and 260 UTF-16 characters.
    static constexpr std::size_t kRecordUnitBytes = 532;
    // 17,024 bytes: under the 64 KB that a read on a network folder may ask for.
    static constexpr std::size_t kBufferRecords = 32;
    // How long the destructor waits for the thread after the stop before leaving it.
    static constexpr int kStopTimeoutMs = 3000;
    // How long an old name held at the end of a read waits for its new name in the next one.
    static constexpr unsigned long kRenamePairWaitMs = 20;
    // How often the folder's path is looked at while no read completes: a folder moved away (or,
    // under Wine, removed) completes none.
    static constexpr unsigned long kFolderCheckMs = 1000;
    // The pause after a read that failed, so that a failure that comes back at once every turn
    // does not flood the owner's thread.
    static constexpr unsigned long kRetryPauseMs = 1000;

    // Opens the folder (throwing TWatchError with the system's code when it cannot be watched)
    // and starts the thread; returns once its first read is outstanding. Owner's thread.
    TReadChangesThread(const std::string& directory, TReadChangesTarget target, bool watchSubTree);
    // Stops the thread unless Stop did.
    ~TReadChangesThread();
    TReadChangesThread(const TReadChangesThread&) = delete;
    TReadChangesThread& operator=(const TReadChangesThread&) = delete;

    // Tells the thread to stop (nothing is posted once this returns) and waits at most
    // kStopTimeoutMs for it: true when it ended, false when it was left to end by itself. Owner's
    // thread; later calls return the first one's answer.
    bool Stop();

  private:
    class TWorker;
    std::shared_ptr<TWorker> worker_;
    bool ended_ = false;
    std::future<void> finished_;
    std::thread thread_;
};

}  // namespace vistrel::watch
