#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vistrel::app {

// A timer of the shell's event loop. Owned and used by the UI thread.
class TFormTimer {
  public:
    virtual ~TFormTimer() = default;
    // (Re)starts it: the callback runs interval from now (and every interval after, if periodic).
    virtual void Start(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// What the form needs from the toolkit around it: the event loop, the tray, the boxes and the log.
// Texts are UTF-8. Every member but Post and WriteErrorLine is called on the UI thread.
class TFormShell {
  public:
    enum class TTimerKind { Periodic, SingleShot };

    virtual ~TFormShell() = default;
    // Any thread: runs task later on the UI thread, never inline. The shell runs posted tasks and
    // timer callbacks guarded: an exception escaping them shows the standard error box.
    virtual void Post(std::function<void()> task) = 0;
    // A timer named after the form's member that holds it; onTimeout runs on the UI thread.
    virtual std::unique_ptr<TFormTimer> CreateTimer(const char* name, TTimerKind kind,
                                                    std::function<void()> onTimeout) = 0;
    // A notice to the person at the camera; the shell decides where it appears.
    virtual void ShowNotice(const std::string& title, const std::string& text) = 0;
    // A modal box with an error icon and OK; returns once it is answered.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // A modal question with OK and Cancel (the default); true when OK was chosen.
    virtual bool AskOkCancel(const std::string& caption, const std::string& text) = 0;
    // Ends the event loop once control is back in it.
    virtual void Quit() = 0;
    // The program has started: its tray icon appears where there is somewhere to show it.
    virtual void ShowTrayIcon() = 0;
    // Between two attempts at creating the working folder: lets pending events run, then waits.
    virtual void PauseBeforeRetry() = 0;
    // Any thread: one line for the log, which goes where the shell keeps it: standard error, as
    // WriteErrorLine (ErrorReport.h) writes it, for a program with a console or a journal.
    virtual void WriteErrorLine(const std::string& text) = 0;
};

}  // namespace vistrel::app
