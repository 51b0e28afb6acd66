#pragma once

#include <functional>
#include <memory>

#include "app/form/FormWatch.h"

namespace vistrel::app {

// The form's watcher on this platform: watch::TDirectoryWatch (inotify). post runs its callbacks'
// work on the UI thread.
std::unique_ptr<TFormWatch> MakeDirectoryWatch(std::function<void(std::function<void()>)> post);

}  // namespace vistrel::app
