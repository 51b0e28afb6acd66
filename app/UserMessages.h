#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>

#include "app/form/ErrorReport.h"

namespace vistrel::app {

// True when Qt runs on a platform without a screen (no display was found).
bool PlatformHasNoDisplay();

// Headless, message boxes and notices become lines on standard error. Decided once in main from
// PlatformHasNoDisplay; tests set it to drive real boxes on a screenless platform.
// Threads: set before the event loop runs, read on the UI thread.
void SetHeadless(bool headless);
bool IsHeadless();

// One line on standard error: local time, title and text.
void WriteConsoleLine(const QString& title, const QString& text);

// A modal box with an error icon and a single OK button. Headless it is a line on standard error
// and returns at once, as if OK had been pressed.
void ShowErrorBox(const QString& caption, const QString& text);

// A modal question with OK and Cancel, Cancel being the default; true when OK was chosen.
// Headless it is a line on standard error and counts as OK.
bool AskOkCancel(const QString& caption, const QString& text);

// Closes every box that ShowErrorBox or AskOkCancel shows now, each as if OK had been pressed, so
// that a request to end the program is not held up by a box nobody answers.
void CloseShownBoxes();

// Runs work and turns any exception into the standard error box (ShellCommon.h). Qt does not
// carry exceptions through its event loop, so every slot and posted task goes through here.
void RunGuarded(const std::function<void()>& work) noexcept;

}  // namespace vistrel::app
