#include "watch/DirectoryWatch.h"

#include <string>
#include <system_error>
#include <type_traits>

#include "watch/AbortEvent.h"
#include "watch/DirWatchThread.h"
#include "watch/InotifySource.h"
#include "watch/NotifyFilter.h"

namespace vistrel::watch {

namespace {

// A call of member on the component, for the worker thread: posted to the owner's thread, where it
// runs only while the component still exists. The arguments are copied into the task.
template <typename... Args>
std::function<void(Args...)> PostedCall(const TPoster& poster,
                                        const std::weak_ptr<TDirectoryWatch*>& self,
                                        void (TDirectoryWatch::*member)(Args...)) {
    return [poster, self, member](Args... args) {
        poster([self, member, ... copies = std::decay_t<Args>(args)] {
            if (const auto component = self.lock()) {
                ((*component)->*member)(copies...);
            }
        });
    };
}

}  // namespace

TDirectoryWatch::TDirectoryWatch(TPoster poster, TEventSourceFactory sourceFactory)
    : FPoster(std::move(poster)),
      FSourceFactory(std::move(sourceFactory)),
      FSelf(std::make_shared<TDirectoryWatch*>(this)) {}

TDirectoryWatch::~TDirectoryWatch() {
    Stop();
    FSelf.reset();
}

void TDirectoryWatch::Start() {
    if (FDirectory.empty()) {
        throw TWatchError(kNoDirectoryText);
    }
    if (Running()) {
        return;
    }
    StartThread();
    Change();
}

void TDirectoryWatch::Stop() {
    if (!Running()) {
        return;
    }
    StopThread();
    Change();
}

bool TDirectoryWatch::Running() const {
    return FWatchThread != nullptr;
}

void TDirectoryWatch::SetWatchSubTree(bool value) {
    if (value == FWatchSubTree) {
        return;
    }
    FWatchSubTree = value;
    Restart();
    Change();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions value) {
    if (value == FWatchOptions) {
        return;
    }
    FWatchOptions = value;
    Restart();
    Change();
}

void TDirectoryWatch::SetWatchActions(TWatchActions value) {
    if (value == FWatchActions) {
        return;
    }
    FWatchActions = value;
    Restart();
    Change();
}

// Compared byte for byte: Linux file systems tell /Photos from /photos.
void TDirectoryWatch::SetDirectory(const std::string& value) {
    std::string trimmed = TrimControls(value);
    if (trimmed == FDirectory) {
        return;
    }
    FDirectory = std::move(trimmed);
    Restart();
    Change();
}

void TDirectoryWatch::Change() {
    if (FOnChange) {
        FOnChange(*this);
    }
}

void TDirectoryWatch::Notify(std::uint32_t actionCode, const std::string& fileName) {
    const long long ordinal = static_cast<long long>(actionCode) - 1;
    if (FOnNotify && FWatchActions.ContainsOrdinal(ordinal)) {
        FOnNotify(*this, static_cast<TWatchAction>(ordinal), fileName);
    }
}

void TDirectoryWatch::Closed(const std::string& fileName) {
    if (FOnClosed) {
        FOnClosed(*this, fileName);
    }
}

void TDirectoryWatch::HandleError(std::int32_t errorCode, const std::string& errorMessage) {
    if (FOnError) {
        FOnError(*this, errorCode, errorMessage);
    }
}

// Only while running: a restart of an idle component would start it.
void TDirectoryWatch::Restart() {
    if (Running()) {
        Stop();
        Start();
    }
}

void TDirectoryWatch::StartThread() {
    if (FWatchThread) {
        return;
    }
    auto abortEvent = std::make_shared<TAbortEvent>();
    auto source = FSourceFactory ? FSourceFactory() : nullptr;
    if (!source) {
        try {
            source = std::make_unique<TInotifySource>();
        } catch (const std::system_error& failure) {
            throw TWatchError(CannotOpenText(FDirectory, failure.code().value()));
        }
    }
    // The tasks hold the component weakly: after its destruction they do nothing.
    const std::weak_ptr<TDirectoryWatch*> self = FSelf;
    TWatchPostTarget target{PostedCall(FPoster, self, &TDirectoryWatch::Notify),
                            PostedCall(FPoster, self, &TDirectoryWatch::HandleError),
                            {}};
    if (FOnClosed) {
        target.closed = PostedCall(FPoster, self, &TDirectoryWatch::Closed);
    }
    FWatchThread = std::make_unique<TDirWatchThread>(FDirectory, std::move(target), FBufferSize,
                                                     abortEvent, GetNotifyFilter(), FWatchSubTree,
                                                     std::move(source), stayInside_);
    FAbortEvent = std::move(abortEvent);
}

void TDirectoryWatch::StopThread() {
    if (!FWatchThread) {
        return;
    }
    FAbortEvent->Set();
    FWatchThread.reset();  // waits for the worker, at most its stop timeout
    FAbortEvent.reset();
}

std::uint32_t TDirectoryWatch::GetNotifyFilter() const {
    std::uint32_t filter = 0;
    for (unsigned option = 0; option < 8; ++option) {
        if (FWatchOptions.Contains(static_cast<TWatchOption>(option))) {
            filter |= kOptionFilterBits[option];
        }
    }
    return filter;
}

}  // namespace vistrel::watch
