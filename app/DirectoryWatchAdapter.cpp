#include "DirectoryWatchAdapter.h"

#include <utility>

#include "watch/DirectoryWatch.h"

namespace vistrel::app {
namespace {

TFileEvent EventOf(watch::TWatchAction action) {
    switch (action) {
        case watch::waAdded:
            return TFileEvent::Added;
        case watch::waRemoved:
            return TFileEvent::Removed;
        case watch::waRenamedOld:
            return TFileEvent::RenamedOld;
        case watch::waRenamedNew:
            return TFileEvent::RenamedNew;
        default:
            return TFileEvent::Other;
    }
}

// Passes the form's calls on to the watcher, and the watcher's events back with the form's
// vocabulary. UI thread, as the watcher it holds.
class TDirectoryWatchAdapter : public TFormWatch {
  public:
    explicit TDirectoryWatchAdapter(std::function<void(std::function<void()>)> post)
        : watch_(std::move(post)) {}

    std::string TrimControls(const std::string& value) const override {
        return watch::TrimControls(value);
    }
    void SetDirectory(const std::string& value) override { watch_.SetDirectory(value); }
    std::string Directory() const override { return watch_.Directory(); }
    void Start() override { watch_.Start(); }
    void Stop() override { watch_.Stop(); }
    bool Running() const override { return watch_.Running(); }
    void SetWatchSubTree(bool value) override { watch_.SetWatchSubTree(value); }
    void SetStayInside(bool value) override { watch_.SetStayInside(value); }

    void SetOnNotify(TOnNotify handler) override {
        watch_.SetOnNotify([this, handler = std::move(handler)](watch::TDirectoryWatch&,
                                                                watch::TWatchAction action,
                                                                const std::string& fileName) {
            handler(*this, EventOf(action), fileName);
        });
    }
    void SetOnError(TOnError handler) override {
        watch_.SetOnError([this, handler = std::move(handler)](watch::TDirectoryWatch&,
                                                               std::int32_t errorCode,
                                                               const std::string& errorMessage) {
            const bool gone = errorCode == watch::TDirectoryWatch::kFolderGoneCode;
            handler(*this, gone ? kFolderGoneCode : errorCode, errorMessage);
        });
    }
    void SetOnClosed(TOnClosed handler) override {
        watch_.SetOnClosed([this, handler = std::move(handler)](watch::TDirectoryWatch&,
                                                                const std::string& fileName) {
            handler(*this, fileName);
        });
    }

  private:
    watch::TDirectoryWatch watch_;
};

}  // namespace

std::unique_ptr<TFormWatch> MakeDirectoryWatch(std::function<void(std::function<void()>)> post) {
    return std::make_unique<TDirectoryWatchAdapter>(std::move(post));
}

}  // namespace vistrel::app
