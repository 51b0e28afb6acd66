#include "watch/DirWatchThread.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "watch/DirectoryWatch.h"
#include "watch/ErrorText.h"
#include "watch/FolderListing.h"
#include "watch/NotifyFilter.h"
#include "watch/WatchError.h"

namespace vistrel::watch {

namespace {

std::size_t BufferBytes(std::int32_t bufferSize) {
    const std::int32_t records = std::clamp(bufferSize, TDirWatchThread::kMinBufferRecords,
                                            TDirWatchThread::kMaxBufferRecords);
    return static_cast<std::size_t>(records) * TDirWatchThread::kRecordUnitBytes;
}

// The path with every link, "." and ".." resolved; nothing when it cannot be resolved.
std::optional<std::string> RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string(real.get());
}

static_assert(TDirWatchThread::kRecordUnitBytes >= kMaxRecordBytes,
              "one unit must hold a record of the longest file name");

}  // namespace

// Everything here belongs to the worker thread once it runs; only the abort event is shared.
class TDirWatchThread::TWorker {
  public:
    TWorker(const std::string& directory, TWatchPostTarget target, std::int32_t bufferSize,
            std::shared_ptr<TAbortEvent> abortEvent, std::uint32_t typeFilter, bool watchSubTree,
            std::unique_ptr<TWatchEventSource> source, bool stayInside)
        : FDirectory(directory),
          FTarget(std::move(target)),
          FAbortEvent(std::move(abortEvent)),
          FFilter(typeFilter),
          FWatchSubTree(watchSubTree),
          FSource(std::move(source)),
          FIOResult(BufferBytes(bufferSize)),
          FStartTime(FileClockNow()) {
        struct stat info;
        if (stat(FDirectory.c_str(), &info) != 0) {
            throw TWatchError(CannotOpenText(FDirectory, errno));
        }
        if (stayInside) {
            FRootReal = RealPath(FDirectory);
            if (!FRootReal) {
                throw TWatchError(CannotOpenText(FDirectory, errno));
            }
        }
        FRootDevice = info.st_dev;
        FRootWatch = FSource->AddWatch(FDirectory, FolderMask());
        if (FRootWatch < 0) {
            throw TWatchError(CannotOpenText(FDirectory, -FRootWatch));
        }
        FWatches.Add(FRootWatch, "");
    }

    void Execute();

  private:
    struct TPendingMove {
        std::string path;
        std::uint32_t mask = 0;
        std::uint32_t cookie = 0;
    };

    bool Aborted() const { return FAbortEvent->IsSet(); }
    std::uint32_t FolderMask() const {
        return InotifyMask(FFilter, FWatchSubTree) | (FTarget.closed ? IN_CLOSE_WRITE : 0);
    }
    std::string FullPath(const std::string& relative) const {
        return relative.empty() ? FDirectory : FDirectory + "/" + relative;
    }

    void HandleBuffer(std::size_t bytes);
    void HandleRecord(const TChangeRecord& record);
    void HandleClosed(const TChangeRecord& record);
    void FlushPendingMove();
    void LostChanges();
    void RootGone(bool moved);

    enum class TWalk { Done, Limited, Aborted };
    // Which entries a walk reports as added: none; every one (a new folder's); or, on the first
    // walk, those below the top folder made since the start, before their folder's watch existed.
    enum class TAnnounce { None, All, MadeSinceStart };
    int AddFolderWatch(const std::string& path, TWatchTable& table);
    // False where stayInside holds and the subfolder at relative path is reached through a link.
    bool Inside(const std::string& path) const;
    TWalk WalkFolder(const std::string& path, TAnnounce announce, TWatchTable& table);
    bool MadeSinceStart(const std::string& path) const;

    void PostNotify(std::uint32_t actionCode, std::uint32_t mask, const std::string& name);
    // code is the errno value of the failure, taken where it happened.
    void SignalError(const std::string& text, int code);

    const std::string FDirectory;
    const TWatchPostTarget FTarget;
    const std::shared_ptr<TAbortEvent> FAbortEvent;
    const std::uint32_t FFilter;
    const bool FWatchSubTree;
    const std::unique_ptr<TWatchEventSource> FSource;
    std::vector<std::byte> FIOResult;
    dev_t FRootDevice = 0;
    int FRootWatch = -1;
    // The folder's real path at start, when subfolders must stay below it.
    std::optional<std::string> FRootReal;
    TWatchTable FWatches;
    // The first half of a rename, waiting for the record that follows it.
    std::optional<TPendingMove> FPendingMove;
    // Entries that the walk of a new folder announced, whose own creation records may still be
    // queued; forgotten once the queue has been read empty.
    std::unordered_set<std::string> FAnnounced;
    // New folders whose entries could not be listed, as they were gone by then; forgotten with
    // FAnnounced. A rename record of one of them that follows names where its entries went.
    std::unordered_set<std::string> FUnlisted;
    bool FLimitReported = false;
    bool FEnded = false;
    // Taken before the top folder's watch was added.
    const timespec FStartTime;
};

void TDirWatchThread::TWorker::Execute() {
    try {
        if (FWatchSubTree &&
            WalkFolder("", TAnnounce::MadeSinceStart, FWatches) == TWalk::Aborted) {
            return;
        }
    } catch (const std::exception& failure) {
        // The folders walked so far stay watched.
        SignalError(failure.what(), ErrorCodeOf(failure));
    }
    while (!FEnded) {
        if (Aborted()) {
            return;
        }
        try {
            int error = 0;
            const auto wait =
                FSource->Wait(FAbortEvent->Fd(), FPendingMove ? kRenamePairWaitMs : -1, &error);
            if (wait == TWatchEventSource::WaitResult::Aborted || Aborted()) {
                return;
            }
            if (wait == TWatchEventSource::WaitResult::Failed) {
                SignalError("Waiting for changes failed: " + SystemErrorText(error), error);
                return;
            }
            if (wait == TWatchEventSource::WaitResult::TimedOut) {
                FlushPendingMove();
                continue;
            }
            const long bytes = FSource->Read(FIOResult);
            if (bytes == -EINTR || bytes == -EAGAIN) {
                continue;
            }
            if (bytes < 0) {
                SignalError("Reading changes failed: " + SystemErrorText(static_cast<int>(-bytes)),
                            static_cast<int>(-bytes));
                return;
            }
            HandleBuffer(static_cast<std::size_t>(
                std::min<long>(bytes, static_cast<long>(FIOResult.size()))));
        } catch (const std::exception& failure) {
            SignalError(failure.what(), ErrorCodeOf(failure));
        }
    }
}

void TDirWatchThread::TWorker::HandleBuffer(std::size_t bytes) {
    const TParsedRecords parsed =
        ParseChangeRecords(std::span<const std::byte>(FIOResult.data(), bytes));
    for (const TChangeRecord& record : parsed.records) {
        if (FEnded || Aborted()) {
            return;
        }
        HandleRecord(record);
    }
    if (parsed.malformed) {
        SignalError("A change record from the system was malformed and was skipped", EBADMSG);
    }
    // Everything queued before the walks of new folders has been handled now.
    if (FSource->Pending() == 0) {
        FAnnounced.clear();
        FUnlisted.clear();
    }
}

void TDirWatchThread::TWorker::HandleRecord(const TChangeRecord& record) {
    if ((record.mask & IN_Q_OVERFLOW) != 0) {
        LostChanges();
        return;
    }
    if ((record.mask & IN_CLOSE_WRITE) != 0) {
        HandleClosed(record);
        return;
    }
    const bool aboutWatch =
        (record.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
    const bool secondHalf =
        FPendingMove && (record.mask & IN_MOVED_TO) != 0 && record.cookie == FPendingMove->cookie;
    if (!aboutWatch && !secondHalf) {
        // Before the lookup: a folder moved out takes its watches along, and what happens in it
        // afterwards must not be reported.
        FlushPendingMove();
    }
    const std::string* folder = FWatches.PathOf(record.watch);
    if (folder == nullptr) {
        return;  // a watch already given up
    }
    if (aboutWatch) {
        if (record.watch == FRootWatch) {
            RootGone((record.mask & IN_MOVE_SELF) != 0);
        } else if ((record.mask & IN_IGNORED) != 0) {
            FWatches.Erase(record.watch);
        }
        return;
    }
    if (record.name.empty()) {
        return;  // the folder's own changes are reported by its parent's watch
    }
    const std::string path = JoinPath(*folder, record.name);
    const bool isFolder = (record.mask & IN_ISDIR) != 0;
    const bool announced = FAnnounced.erase(path) > 0;

    if (secondHalf) {
        const TPendingMove from = std::move(*FPendingMove);
        FPendingMove.reset();
        PostNotify(kActionRenamedOld, from.mask, from.path);
        // The walk of a new folder that listed it after the rename has announced it already.
        if (!announced) {
            PostNotify(kActionRenamedNew, record.mask, path);
        }
        if (isFolder) {
            FWatches.RenameSubtree(from.path, path);
            // A new folder renamed before its entries could be listed (the camera renames exam
            // to exam-done at once): what is in it is new, and would otherwise go unseen.
            if (FUnlisted.erase(from.path) > 0 && AddFolderWatch(path, FWatches) >= 0) {
                WalkFolder(path, TAnnounce::All, FWatches);
            }
        }
        return;
    }
    if ((record.mask & IN_MOVED_FROM) != 0) {
        FPendingMove = TPendingMove{path, record.mask, record.cookie};
    } else if ((record.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        if (announced) {
            return;
        }
        PostNotify(kActionAdded, record.mask, path);
        if (isFolder && FWatchSubTree) {
            const bool made = (record.mask & IN_CREATE) != 0;
            const int watch = AddFolderWatch(path, FWatches);
            if (watch >= 0) {
                // Entries made before the watch existed would go unseen: a new folder's are
                // announced, a moved-in folder's are not (they are not new).
                WalkFolder(path, made ? TAnnounce::All : TAnnounce::None, FWatches);
            } else if (made && watch == -ENOENT) {
                FUnlisted.insert(path);
            }
        }
    } else if ((record.mask & IN_DELETE) != 0) {
        PostNotify(kActionRemoved, record.mask, path);
    } else if ((record.mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
        PostNotify(kActionModified, record.mask, path);
    }
}

// Names nothing new, so a rename whose halves it came between stays one rename.
void TDirWatchThread::TWorker::HandleClosed(const TChangeRecord& record) {
    const std::string* folder = FWatches.PathOf(record.watch);
    if (!FTarget.closed || folder == nullptr || record.name.empty()) {
        return;
    }
    const std::string path = JoinPath(*folder, record.name);
    FAbortEvent->PostUnlessSet([&] {
        FTarget.closed(path);
    });
}

// A first half whose second half did not follow was moved out of the tree.
void TDirWatchThread::TWorker::FlushPendingMove() {
    if (!FPendingMove) {
        return;
    }
    const TPendingMove from = std::move(*FPendingMove);
    FPendingMove.reset();
    PostNotify(kActionRemoved, from.mask, from.path);
    if ((from.mask & IN_ISDIR) != 0) {
        for (const int watch : FWatches.TakeSubtree(from.path)) {
            FSource->RemoveWatch(watch);
        }
    }
}

// The kernel's queue overflowed. Whatever a half-seen rename was is unknown, and folders may have
// come and gone unseen: rebuild the watches from the tree as it is now, announcing nothing.
void TDirWatchThread::TWorker::LostChanges() {
    FPendingMove.reset();
    SignalError(
        "Too many changes at once: the system's change queue overflowed and some changes "
        "were lost",
        TDirectoryWatch::kLostChangesCode);
    if (!FWatchSubTree) {
        return;
    }
    TWatchTable rescanned;
    rescanned.Add(FRootWatch, "");
    const TWalk walk = WalkFolder("", TAnnounce::None, rescanned);
    if (walk == TWalk::Aborted) {
        return;
    }
    for (const int watch : FWatches.Watches()) {
        if (rescanned.PathOf(watch) != nullptr) {
            continue;
        }
        if (walk == TWalk::Done) {
            FSource->RemoveWatch(watch);  // its folder is gone
        } else {
            rescanned.Add(watch, *FWatches.PathOf(watch));  // not visited: stopped at the limit
        }
    }
    FWatches = std::move(rescanned);
}

// Its path no longer names it; what happens in it now cannot be reported under that path.
void TDirWatchThread::TWorker::RootGone(bool moved) {
    SignalError(FolderGoneText(FDirectory, moved), TDirectoryWatch::kFolderGoneCode);
    FEnded = true;
}

// Adds the watch of one subfolder: the watch, or -errno. The system's limit is reported once.
int TDirWatchThread::TWorker::AddFolderWatch(const std::string& path, TWatchTable& table) {
    if (!Inside(path)) {
        return -ELOOP;
    }
    const int watch = FSource->AddWatch(FullPath(path), FolderMask() | IN_DONT_FOLLOW);
    if (watch >= 0) {
        table.Add(watch, path);
        return watch;
    }
    if (watch == -ENOSPC && !FLimitReported) {
        FLimitReported = true;
        SignalError(
            "The limit of watched folders is reached (fs.inotify.max_user_watches): "
            "changes in further folders are not seen",
            ENOSPC);
    }
    // Other failures (no access, already gone) leave that folder unwatched, silently: a walk of a
    // large tree would otherwise report each one.
    return watch;
}

// Adds the watches of the subfolders below path (whose own watch exists), on path's file system,
// without following symbolic links, reporting as added the entries that announce names.
// Stops early at the abort, or at the watch limit.
TDirWatchThread::TWorker::TWalk TDirWatchThread::TWorker::WalkFolder(const std::string& path,
                                                                     TAnnounce announce,
                                                                     TWatchTable& table) {
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
        if (Aborted()) {
            return TWalk::Aborted;
        }
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const auto entries = Inside(folder) ? ListFolder(FullPath(folder)) : std::nullopt;
        if (!entries) {
            if (announce == TAnnounce::All) {
                FUnlisted.insert(folder);  // gone, or renamed: then its rename's records follow
            }
            continue;
        }
        for (const TFolderEntry& entry : *entries) {
            const std::string child = JoinPath(folder, entry.name);
            // The top folder's own entries are covered by its watch from the start on.
            // An entry that an earlier walk already announced is not announced twice.
            const bool report =
                announce == TAnnounce::All ||
                (announce == TAnnounce::MadeSinceStart && !folder.empty() && MadeSinceStart(child));
            if (report && FAnnounced.insert(child).second) {
                PostNotify(kActionAdded, entry.isFolder ? IN_CREATE | IN_ISDIR : IN_CREATE, child);
            }
            if (!entry.isFolder || entry.device != FRootDevice) {
                continue;
            }
            const int watch = AddFolderWatch(child, table);
            if (watch >= 0) {
                folders.push_back(child);
            } else if (watch == -ENOSPC) {
                return TWalk::Limited;
            }
        }
    }
    return TWalk::Done;
}

bool TDirWatchThread::TWorker::Inside(const std::string& path) const {
    if (!FRootReal || path.empty()) {
        return true;
    }
    // Each part below the root is a folder, never a link, when the real path is the spelt one.
    const auto real = RealPath(FullPath(path));
    return real && *real == (*FRootReal == "/" ? "/" : *FRootReal + "/") + path;
}

// An entry made between the start and its folder's watch would otherwise go unseen, where a watch
// of the whole tree at once would have reported it. File times come from the coarse clock, so an
// entry made in the very tick of the start counts as new too.
bool TDirWatchThread::TWorker::MadeSinceStart(const std::string& path) const {
    const auto made = CreationTime(FullPath(path));
    if (!made) {
        return false;
    }
    return made->tv_sec != FStartTime.tv_sec ? made->tv_sec > FStartTime.tv_sec
                                             : made->tv_nsec >= FStartTime.tv_nsec;
}

void TDirWatchThread::TWorker::PostNotify(std::uint32_t actionCode, std::uint32_t mask,
                                          const std::string& name) {
    if (!IsReported(mask, FFilter)) {
        return;
    }
    FAbortEvent->PostUnlessSet([&] {
        FTarget.notify(actionCode, name);
    });
}

void TDirWatchThread::TWorker::SignalError(const std::string& text, int code) {
    FAbortEvent->PostUnlessSet([&] {
        FTarget.error(code, TrimErrorText(text));
    });
}

TDirWatchThread::TDirWatchThread(const std::string& directory, TWatchPostTarget target,
                                 std::int32_t bufferSize, std::shared_ptr<TAbortEvent> abortEvent,
                                 std::uint32_t typeFilter, bool watchSubTree,
                                 std::unique_ptr<TWatchEventSource> source, bool stayInside)
    : FWorker(std::make_shared<TWorker>(directory, std::move(target), bufferSize, abortEvent,
                                        typeFilter, watchSubTree, std::move(source), stayInside)),
      FAbortEvent(std::move(abortEvent)) {
    std::promise<void> finished;
    FFinished = finished.get_future();
    FThread = std::thread([worker = FWorker, finished = std::move(finished)]() mutable {
        worker->Execute();
        worker.reset();  // releases the source and the buffer before saying it has finished
        finished.set_value();
    });
}

TDirWatchThread::~TDirWatchThread() {
    FAbortEvent->Set();
    FWorker.reset();
    if (FFinished.wait_for(std::chrono::milliseconds(kStopTimeoutMs)) ==
        std::future_status::ready) {
        FThread.join();
    } else {
        // Never killed: it posts nothing more and ends by itself, releasing what it owns.
        FThread.detach();
    }
}

}  // namespace vistrel::watch
