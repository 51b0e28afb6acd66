#include "watch/ReadChangesWindows.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "watch/ErrorText.h"
#include "watch/NotifyFilter.h"
#include "watch/ReadTurns.h"
#include "watch/WatchError.h"

namespace vistrel::watch {
namespace {

// Every kind of change the system can report (the filter bits of all eight options).
constexpr DWORD AllChanges() {
    DWORD filter = 0;
    for (const std::uint32_t bit : kOptionFilterBits) {
        filter |= bit;
    }
    return filter;
}

// The path with every "/" written as "\"; from is "\" to write them back.
std::wstring Separated(std::wstring path, wchar_t from = L'/') {
    const wchar_t to = from == L'/' ? L'\\' : L'/';
    for (wchar_t& c : path) {
        if (c == from) {
            c = to;
        }
    }
    return path;
}

// The folder with "\" between its parts and one at its end, as names below it are joined.
std::wstring FolderPrefix(const std::wstring& path) {
    std::wstring folder = Separated(path);
    if (folder.empty() || folder.back() != L'\\') {
        folder.push_back(L'\\');
    }
    return folder;
}

// The path with every 8.3 short part written long; nothing when the system cannot tell (the
// entry is gone already, or a part cannot be read).
std::optional<std::wstring> LongPath(const std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.assign(length, L'\0');  // length counts the terminator here
    }
    return std::nullopt;
}

}  // namespace

// Everything the thread uses. Built on the owner's thread; from then on the worker thread alone
// touches it, except the stop gate (stopMutex_, stopped_, abortEvent_), which the owner sets.
class TReadChangesThread::TWorker {
  public:
    TWorker(const std::string& directory, TReadChangesTarget target, bool watchSubTree);
    ~TWorker() { CancelRead(); }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // reading is set once the first read is outstanding (or could not be issued, or the loop
    // ended before it).
    void Execute(std::promise<void> reading);
    // Owner's thread: once it returns, nothing more is posted.
    void Stop();

  private:
    bool Aborted() const { return ::WaitForSingleObject(abortEvent_.get(), 0) == WAIT_OBJECT_0; }
    // Posts what a turn gave; false when the loop is to end (the folder is gone, or the stop came
    // during the pause after a failure).
    bool Apply(const std::vector<TWatchPost>& posts);
    TFolderState FolderState() const;
    void CancelRead();
    std::string LongName(const std::string& name) const;

    const std::string directory_;
    const std::wstring wideDirectory_;
    // The folder as GetLongPathNameW writes it, with a "\" at its end: names below it are made
    // long through it.
    std::wstring longPrefix_;
    const TReadChangesTarget target_;
    const bool watchSubTree_;
    win32::UniqueHandle dirHandle_;
    win32::UniqueHandle changeEvent_;  // auto-reset; the read's completion
    win32::UniqueHandle abortEvent_;   // manual reset; set once, by Stop
    // What the system writes into while a read is outstanding; DWORD-aligned as it must be.
    std::vector<DWORD> buffer_;
    OVERLAPPED overlapped_{};
    bool readPending_ = false;
    TReadTurns turns_;
    std::mutex stopMutex_;
    bool stopped_ = false;  // guarded by stopMutex_
};

TReadChangesThread::TWorker::TWorker(const std::string& directory, TReadChangesTarget target,
                                     bool watchSubTree)
    : directory_(directory),
      wideDirectory_([&] {
          try {
              return win32::toWide(directory);
          } catch (const std::system_error& failure) {
              throw TWatchError(CannotOpenText(directory, failure.code().value()));
          }
      }()),
      target_(std::move(target)),
      watchSubTree_(watchSubTree),
      buffer_(kBufferRecords * kRecordUnitBytes / sizeof(DWORD)),
      turns_({directory,
              [this] {
                  return FolderState();
              },
              [](std::uint32_t code) {
                  return TrimErrorText(win32::errorMessage(code));
              }}) {
    dirHandle_ = win32::UniqueHandle(
        ::CreateFileW(wideDirectory_.c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dirHandle_) {
        throw TWatchError(CannotOpenText(directory_, static_cast<long>(::GetLastError())));
    }
    // Backup semantics open files too, and a read on one would fail on every turn.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(dirHandle_.get(), &information)) {
        throw TWatchError(CannotOpenText(directory_, static_cast<long>(::GetLastError())));
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw TWatchError(CannotOpenText(directory_, ERROR_DIRECTORY));
    }
    changeEvent_ = win32::UniqueHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    abortEvent_ = win32::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!changeEvent_ || !abortEvent_) {
        throw TWatchError(CannotOpenText(directory_, static_cast<long>(::GetLastError())));
    }
    longPrefix_ = FolderPrefix(LongPath(FolderPrefix(wideDirectory_)).value_or(wideDirectory_));
}

void TReadChangesThread::TWorker::Stop() {
    const std::lock_guard lock(stopMutex_);
    stopped_ = true;
    ::SetEvent(abortEvent_.get());
}

void TReadChangesThread::TWorker::Execute(std::promise<void> reading) {
    bool told = false;
    const auto tell = [&] {
        if (!told) {
            told = true;
            reading.set_value();
        }
    };
    overlapped_.hEvent = changeEvent_.get();
    // The completion first: when both are set, the read's records are handled and the stop is
    // seen at the start of the next turn.
    const HANDLE waits[] = {changeEvent_.get(), abortEvent_.get()};
    while (!Aborted()) {
        try {
            if (!readPending_) {
                DWORD unused = 0;
                const BOOL issued = ::ReadDirectoryChangesW(
                    dirHandle_.get(), buffer_.data(),
                    static_cast<DWORD>(buffer_.size() * sizeof(DWORD)),
                    watchSubTree_ ? TRUE : FALSE, AllChanges(), &unused, &overlapped_, nullptr);
                const DWORD error = ::GetLastError();
                tell();
                if (!issued) {
                    if (!Apply(turns_.Failed(error))) {
                        break;
                    }
                    continue;
                }
                readPending_ = true;
            }
            const DWORD timeout = turns_.Holding() ? kRenamePairWaitMs : kFolderCheckMs;
            const DWORD wait = ::WaitForMultipleObjects(2, waits, FALSE, timeout);
            if (wait == WAIT_TIMEOUT) {
                if (!Apply(turns_.Quiet())) {  // the read stays outstanding
                    break;
                }
                continue;
            }
            if (wait != WAIT_OBJECT_0) {
                break;  // the stop, or a wait that cannot work
            }
            DWORD bytes = 0;
            if (!::GetOverlappedResult(dirHandle_.get(), &overlapped_, &bytes, FALSE)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_IO_INCOMPLETE) {
                    continue;
                }
                readPending_ = false;
                if (!Apply(turns_.Failed(error))) {
                    break;
                }
                continue;
            }
            readPending_ = false;
            const auto* data = reinterpret_cast<const std::byte*>(buffer_.data());
            const std::size_t size = std::min<std::size_t>(bytes, buffer_.size() * sizeof(DWORD));
            if (!Apply(turns_.Completed(std::span<const std::byte>(data, size)))) {
                break;
            }
        } catch (const std::exception& failure) {
            // Such as no memory for a name: what this turn had is lost, the next one goes on.
            Apply({{TWatchPost::TKind::Error, 0, static_cast<std::int32_t>(::GetLastError()),
                    TrimErrorText(failure.what())}});
        }
    }
    tell();
    CancelRead();
}

bool TReadChangesThread::TWorker::Apply(const std::vector<TWatchPost>& posts) {
    for (const TWatchPost& post : posts) {
        if (post.kind == TWatchPost::TKind::Error) {
            const std::lock_guard lock(stopMutex_);
            if (!stopped_) {
                target_.error(post.code, post.text);
            }
            continue;
        }
        // Gone entries are named as reported: nothing is there to ask for a long name. Nothing
        // here opens the entry, so a photo renamed into place while its writer still has it open
        // is announced like any other, and the intake's lock test waits for the writer.
        const bool present = post.action == kActionAdded || post.action == kActionModified ||
                             post.action == kActionRenamedNew;
        const std::string name = present ? LongName(post.text) : post.text;
        const std::lock_guard lock(stopMutex_);
        if (!stopped_) {
            target_.notify(post.action, name);
        }
    }
    if (turns_.Ended()) {
        return false;
    }
    return !turns_.Pause() ||
           ::WaitForSingleObject(abortEvent_.get(), kRetryPauseMs) != WAIT_OBJECT_0;
}

TFolderState TReadChangesThread::TWorker::FolderState() const {
    // Deleted while we hold it open: it stays, waiting for our handle to close.
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(dirHandle_.get(), FileStandardInfo, &standard,
                                       sizeof standard) &&
        standard.DeletePending) {
        return TFolderState::Removed;
    }
    const DWORD attributes = ::GetFileAttributesW(wideDirectory_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Something else may stand at its path now.
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TFolderState::There
                                                            : TFolderState::MovedAway;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || ClassifyReadFailure(error) != TReadFailure::MaybeGone) {
        return TFolderState::There;  // it cannot be looked at, which is no sign that it went
    }
    // Where the handle leads now: a folder elsewhere is the one moved away.
    std::wstring now(MAX_PATH, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(dirHandle_.get(), now.data(),
                                                     static_cast<DWORD>(now.size()), 0);
    if (length > 0 && length < now.size()) {
        now.resize(length);
        const DWORD there = ::GetFileAttributesW(now.c_str());
        if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return TFolderState::MovedAway;
        }
    }
    return TFolderState::Removed;
}

// The system writes into the buffer until the read completes: it is cancelled and its completion
// awaited before anything it uses is released.
void TReadChangesThread::TWorker::CancelRead() {
    if (!readPending_) {
        return;
    }
    ::CancelIoEx(dirHandle_.get(), &overlapped_);
    DWORD bytes = 0;
    ::GetOverlappedResult(dirHandle_.get(), &overlapped_, &bytes, TRUE);
    readPending_ = false;
}

// Short names come in records of changes made through them; the program names files long.
std::string TReadChangesThread::TWorker::LongName(const std::string& name) const {
    if (name.find('~') == std::string::npos) {
        return name;
    }
    try {
        const std::optional<std::wstring> path =
            LongPath(FolderPrefix(wideDirectory_) + Separated(win32::toWide(name)));
        if (!path || path->size() <= longPrefix_.size() ||
            path->compare(0, longPrefix_.size(), longPrefix_) != 0) {
            return name;
        }
        return win32::fromWide(Separated(path->substr(longPrefix_.size()), L'\\'));
    } catch (const std::exception&) {
        return name;  // the name as reported still names the entry
    }
}

TReadChangesThread::TReadChangesThread(const std::string& directory, TReadChangesTarget target,
                                       bool watchSubTree)
    : worker_(std::make_shared<TWorker>(directory, std::move(target), watchSubTree)) {
    std::promise<void> finished;
    finished_ = finished.get_future();
    std::promise<void> reading;
    std::future<void> read = reading.get_future();
    thread_ = std::thread(
        [worker = worker_, finished = std::move(finished), reading = std::move(reading)]() mutable {
            try {
                worker->Execute(std::move(reading));
            } catch (...) {
                // A failure while reporting a failure (no memory left to post it): the thread ends
                // without a report, its read cancelled as the worker is released.
            }
            worker.reset();  // cancels a read still outstanding and releases the handles and buffer
            finished.set_value();
        });
    // The system queues changes for a folder from its first read on: a change made after Start
    // has returned is never missed.
    read.wait();
}

TReadChangesThread::~TReadChangesThread() {
    Stop();
}

bool TReadChangesThread::Stop() {
    if (!worker_) {
        return ended_;
    }
    worker_->Stop();
    worker_.reset();
    if (finished_.wait_for(std::chrono::milliseconds(kStopTimeoutMs)) ==
        std::future_status::ready) {
        thread_.join();
        ended_ = true;
    } else {
        // Never killed: it posts nothing more and ends by itself, releasing what it owns.
        thread_.detach();
    }
    return ended_;
}

}  // namespace vistrel::watch
