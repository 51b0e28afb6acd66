#pragma once

namespace vistrel::app {

// Chooses Qt's platform before the application object exists, unless the user chose one
// (QT_QPA_PLATFORM or "-platform"): offscreen when there is no display at all, otherwise a list
// that ends with offscreen, so that a display that cannot be reached means running headless
// instead of aborting.
void ChooseQtPlatform(int argc, char** argv);

}  // namespace vistrel::app
