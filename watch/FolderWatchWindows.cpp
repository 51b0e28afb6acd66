#include "watch/FolderWatchWindows.h"

#include <memory>
#include <string>
#include <utility>

#include "watch/FolderName.h"
#include "watch/NotifyFilter.h"
#include "watch/ReadChangesWindows.h"
#include "watch/ReadTurns.h"
#include "watch/WatchError.h"

namespace vistrel::watch {
namespace {

using TPost = std::function<void(std::function<void()>)>;

static_assert(kFolderGoneCode == app::TFormWatch::kFolderGoneCode,
              "the worker ends a watch with the form's own code");

app::TFileEvent EventOf(std::uint32_t actionCode) {
    switch (actionCode) {
        case kActionAdded:
            return app::TFileEvent::Added;
        case kActionRemoved:
            return app::TFileEvent::Removed;
        case kActionRenamedOld:
            return app::TFileEvent::RenamedOld;
        case kActionRenamedNew:
            return app::TFileEvent::RenamedNew;
        default:
            return app::TFileEvent::Other;
    }
}

// The watcher the form holds on Windows. Its state belongs to the UI thread (the form calls it
// there, or serialised with it); the worker of each start reaches it only through post, with
// tasks that hold it weakly and do nothing once it is gone. Windows reports no close after
// writing: OnClosed never fires, and the intake's timer finds out when a writer is done.
class TFolderWatch final : public app::TFormWatch {
  public:
    explicit TFolderWatch(TPost post)
        : post_(std::move(post)), self_(std::make_shared<TFolderWatch*>(this)) {}
    ~TFolderWatch() override {
        Stop();
        self_.reset();
    }
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    std::string TrimControls(const std::string& value) const override {
        return watch::TrimControls(value);
    }

    // Windows' file systems take the folder's name without regard to case.
    void SetDirectory(const std::string& value) override {
        std::string trimmed = watch::TrimControls(value);
        if (SameFolderIgnoringAsciiCase(trimmed, FDirectory)) {
            return;
        }
        FDirectory = std::move(trimmed);
        Restart();
    }
    std::string Directory() const override { return FDirectory; }

    void Start() override {
        if (FDirectory.empty()) {
            throw TWatchError(kNoDirectoryText);
        }
        if (Running()) {
            return;
        }
        const std::weak_ptr<TFolderWatch*> self = self_;
        TReadChangesTarget target{
            [post = post_, self](std::uint32_t actionCode, const std::string& fileName) {
                post([self, actionCode, fileName] {
                    if (const auto watch = self.lock()) {
                        (*watch)->Notify(actionCode, fileName);
                    }
                });
            },
            [post = post_, self](std::int32_t errorCode, const std::string& errorMessage) {
                post([self, errorCode, errorMessage] {
                    if (const auto watch = self.lock()) {
                        (*watch)->Error(errorCode, errorMessage);
                    }
                });
            }};
        FWatchThread =
            std::make_unique<TReadChangesThread>(FDirectory, std::move(target), FWatchSubTree);
    }

    void Stop() override { FWatchThread.reset(); }
    bool Running() const override { return FWatchThread != nullptr; }

    void SetWatchSubTree(bool value) override {
        if (value == FWatchSubTree) {
            return;
        }
        FWatchSubTree = value;
        Restart();
    }
    // Nothing to do: the system reports changes by the tree's own names, never in what a link or
    // junction inside it leads to, and nothing here walks folders.
    void SetStayInside(bool) override {}

    void SetOnNotify(TOnNotify handler) override { FOnNotify = std::move(handler); }
    void SetOnError(TOnError handler) override { FOnError = std::move(handler); }
    void SetOnClosed(TOnClosed handler) override { FOnClosed = std::move(handler); }

  private:
    // Only while running: a restart of an idle watcher would start it. A failed start leaves it
    // idle with the new setting kept, and its error reaches the setter's caller.
    void Restart() {
        if (Running()) {
            Stop();
            Start();
        }
    }

    void Notify(std::uint32_t actionCode, const std::string& fileName) {
        const app::TFileEvent event = EventOf(actionCode);
        if (FOnNotify && actionCode >= kActionAdded && actionCode <= kActionRenamedNew) {
            FOnNotify(*this, event, fileName);
        }
    }
    void Error(std::int32_t errorCode, const std::string& errorMessage) {
        if (FOnError) {
            FOnError(*this, errorCode, errorMessage);
        }
    }

    const TPost post_;
    bool FWatchSubTree = true;
    std::string FDirectory;
    std::unique_ptr<TReadChangesThread> FWatchThread;
    TOnNotify FOnNotify;
    TOnError FOnError;
    TOnClosed FOnClosed;
    // Tasks posted by workers hold it weakly: once the watcher is gone they do nothing.
    std::shared_ptr<TFolderWatch*> self_;
};

}  // namespace

app::TWatchFactory FolderWatchFactory() {
    return [](std::function<void(std::function<void()>)> post) -> std::unique_ptr<app::TFormWatch> {
        return std::make_unique<TFolderWatch>(std::move(post));
    };
}

}  // namespace vistrel::watch
