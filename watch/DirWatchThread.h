#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "watch/AbortEvent.h"
#include "watch/ChangeRecords.h"
#include "watch/WatchEventSource.h"
#include "watch/WatchTable.h"

namespace vistrel::watch {

// How the worker reaches the component: each posts a task to the owner's thread. Called on the
// worker thread, always through the abort event's gate.
struct TWatchPostTarget {
    std::function<void(std::uint32_t actionCode, const std::string& fileName)> notify;
    std::function<void(std::int32_t errorCode, const std::string& errorMessage)> error;
    // Empty: closes after writing are not asked of the kernel at all.
    std::function<void(const std::string& fileName)> closed;
};

// The worker of one start: watches the folder (and its subfolders) and posts what changes. It is
// never restarted. The thread owns everything it uses through shared ownership, so that a worker
// that does not end in time can be left to end by itself.
class TDirWatchThread {
  public:
    // Bytes of the buffer per unit of BufferSize.
    static constexpr std::size_t kRecordUnitBytes = 532;
    // BufferSize values outside these bounds are taken as the nearest bound.
    static constexpr std::int32_t kMinBufferRecords = 1;
    static constexpr std::int32_t kMaxBufferRecords = 65536;
    // How long the first half of a rename waits for its second half.
    static constexpr int kRenamePairWaitMs = 20;
    // How long the destructor waits for the thread after the abort before leaving it.
    static constexpr int kStopTimeoutMs = 3000;

    // Adds the watch of the folder itself (throwing TWatchError when it cannot be watched) and
    // starts the thread, which walks the existing subfolders before it waits for changes. With
    // stayInside, subfolders are listed and watched only while their real path is the one their
    // place in the tree gives below the folder's real path: a folder replaced by a link leads
    // nowhere.
    TDirWatchThread(const std::string& directory, TWatchPostTarget target, std::int32_t bufferSize,
                    std::shared_ptr<TAbortEvent> abortEvent, std::uint32_t typeFilter,
                    bool watchSubTree, std::unique_ptr<TWatchEventSource> source,
                    bool stayInside = false);
    // Sets the abort event, waits at most kStopTimeoutMs for the thread, then leaves it.
    ~TDirWatchThread();
    TDirWatchThread(const TDirWatchThread&) = delete;
    TDirWatchThread& operator=(const TDirWatchThread&) = delete;

  private:
    class TWorker;
    std::shared_ptr<TWorker> FWorker;
    std::shared_ptr<TAbortEvent> FAbortEvent;
    std::future<void> FFinished;
    std::thread FThread;
};

}  // namespace vistrel::watch
