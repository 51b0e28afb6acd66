#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "watch/EnumSet.h"
#include "watch/FolderName.h"
#include "watch/WatchError.h"
#include "watch/WatchEventSource.h"

namespace vistrel::watch {

enum TWatchOption : std::uint8_t {
    woFileName,
    woDirName,
    woAttributes,
    woSize,
    woLastWrite,
    woLastAccess,
    woCreation,
    woSecurity,
};
using TWatchOptions = TEnumSet<TWatchOption, 8>;

// A change record's action code c (1..5) stands for the member of ordinal c - 1.
enum TWatchAction : std::uint8_t {
    waAdded,
    waRemoved,
    waModified,
    waRenamedOld,
    waRenamedNew,
};
using TWatchActions = TEnumSet<TWatchAction, 5>;

class TDirectoryWatch;
class TDirWatchThread;
class TAbortEvent;

using TFileChangeNotifyEvent =
    std::function<void(TDirectoryWatch& sender, TWatchAction action, const std::string& fileName)>;
using TOnError = std::function<void(TDirectoryWatch& sender, std::int32_t errorCode,
                                    const std::string& errorMessage)>;
using TNotifyEvent = std::function<void(TDirectoryWatch& sender)>;
// A writer closed the file: what it wrote is complete as far as that writer goes.
using TFileClosedEvent = std::function<void(TDirectoryWatch& sender, const std::string& fileName)>;

// Queues a task to run later on the thread that owns the component, in the order posted. Called
// from the worker thread; it must not run the task inline.
using TPoster = std::function<void(std::function<void()>)>;
using TEventSourceFactory = std::function<std::unique_ptr<TWatchEventSource>()>;

// Reports changes inside one folder (optionally with all its subfolders) as events on the thread
// that created it. Not thread-safe: every member, and the tasks it posts, run on one thread at a
// time (the owner's thread, or callers serialised with it).
class TDirectoryWatch {
  public:
    static constexpr std::int32_t kDefaultBufferSize = 32;
    // Notifications that the kernel dropped because its queue was full.
    static constexpr std::int32_t kLostChangesCode = 1022;
    // The watched folder was removed or moved away; nothing is reported after it.
    static constexpr std::int32_t kFolderGoneCode = ENOENT;

    // sourceFactory makes the event source of each start; empty means inotify.
    explicit TDirectoryWatch(TPoster poster, TEventSourceFactory sourceFactory = {});
    virtual ~TDirectoryWatch();
    TDirectoryWatch(const TDirectoryWatch&) = delete;
    TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

    void Start();
    void Stop();
    bool Running() const;

    bool WatchSubTree() const { return FWatchSubTree; }
    void SetWatchSubTree(bool value);
    TWatchOptions WatchOptions() const { return FWatchOptions; }
    void SetWatchOptions(TWatchOptions value);
    TWatchActions WatchActions() const { return FWatchActions; }
    void SetWatchActions(TWatchActions value);
    // Subfolders only where no link leads to them (see TDirWatchThread); used at the next start.
    bool StayInside() const { return stayInside_; }
    void SetStayInside(bool value) { stayInside_ = value; }
    // Counted in records of 532 bytes; used at the next start.
    std::int32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(std::int32_t value) { FBufferSize = value; }
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& value);

    const TFileChangeNotifyEvent& OnNotify() const { return FOnNotify; }
    void SetOnNotify(TFileChangeNotifyEvent handler) { FOnNotify = std::move(handler); }
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TOnError& OnError() const { return FOnError; }
    void SetOnError(TOnError handler) { FOnError = std::move(handler); }
    // Files in the tree closed after writing (by anyone, under their relative names), apart from
    // OnNotify and whatever the options and actions say. Asked of the kernel only when set at
    // start; set or cleared while running, it takes effect at the next start.
    const TFileClosedEvent& OnClosed() const { return FOnClosed; }
    void SetOnClosed(TFileClosedEvent handler) { FOnClosed = std::move(handler); }

  protected:
    virtual void Change();
    virtual void Notify(std::uint32_t actionCode, const std::string& fileName);
    virtual void Closed(const std::string& fileName);

  private:
    void Restart();
    void StartThread();
    void StopThread();
    std::uint32_t GetNotifyFilter() const;
    void HandleError(std::int32_t errorCode, const std::string& errorMessage);

    // All fields belong to the owner's thread; the worker gets copies at start.
    TWatchOptions FWatchOptions = TWatchOptions::All();
    TWatchActions FWatchActions = TWatchActions::All();
    bool FWatchSubTree = true;
    std::unique_ptr<TDirWatchThread> FWatchThread;
    std::int32_t FBufferSize = kDefaultBufferSize;
    TPoster FPoster;
    std::string FDirectory;
    std::shared_ptr<TAbortEvent> FAbortEvent;
    TOnError FOnError;
    TNotifyEvent FOnChange;
    TFileChangeNotifyEvent FOnNotify;
    TFileClosedEvent FOnClosed;
    TEventSourceFactory FSourceFactory;
    bool stayInside_ = false;
    // Tasks posted by workers hold a weak reference; once the component is gone they do nothing.
    std::shared_ptr<TDirectoryWatch*> FSelf;
};

}  // namespace vistrel::watch
