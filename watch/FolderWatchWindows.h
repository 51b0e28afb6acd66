#pragma once

#include "app/form/FormWatch.h"

namespace vistrel::watch {

// The form's folder watcher on Windows, on ReadDirectoryChangesW.
app::TWatchFactory FolderWatchFactory();

}  // namespace vistrel::watch
