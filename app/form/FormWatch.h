#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/IntakeQueue.h"

namespace vistrel::app {

// The folder watcher as the form uses it; the program passes in a factory for the platform's
// watcher. Owned and used by the UI thread; its callbacks run there.
class TFormWatch {
  public:
    using TOnNotify =
        std::function<void(TFormWatch& sender, TFileEvent action, const std::string& fileName)>;
    using TOnError = std::function<void(TFormWatch& sender, std::int32_t errorCode,
                                        const std::string& errorMessage)>;
    using TOnClosed = std::function<void(TFormWatch& sender, const std::string& fileName)>;

    // The error code with which a watch ends because its folder went away.
    static constexpr std::int32_t kFolderGoneCode = 2;

    virtual ~TFormWatch() = default;
    // The folder as the watcher will hold it: a name given with blanks around it is trimmed.
    virtual std::string TrimControls(const std::string& value) const = 0;
    virtual void SetDirectory(const std::string& value) = 0;
    virtual std::string Directory() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    virtual void SetWatchSubTree(bool value) = 0;
    // No walk into a new folder goes through a symbolic link.
    virtual void SetStayInside(bool value) = 0;
    virtual void SetOnNotify(TOnNotify handler) = 0;
    virtual void SetOnError(TOnError handler) = 0;
    virtual void SetOnClosed(TOnClosed handler) = 0;
};

// Makes the watcher; post runs a task on the UI thread from the watcher's own thread.
using TWatchFactory =
    std::function<std::unique_ptr<TFormWatch>(std::function<void(std::function<void()>)> post)>;

}  // namespace vistrel::app
