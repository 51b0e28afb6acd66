#pragma once

// What every shell does alike, whatever its toolkit: the Qt shell calls it, and so will a Win32
// one. Texts are UTF-8.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vistrel::app {

// The notification area's balloon limits, in UTF-16 units: Windows cuts there, and the Qt shell
// shows the same everywhere.
inline constexpr std::size_t kNoticeTitleUnits = 63;
inline constexpr std::size_t kNoticeTextUnits = 255;

// text cut to at most maxUnits UTF-16 units, between characters: one beyond U+FFFF (a surrogate
// pair) stays whole or goes. Ill-formed octets come out as U+FFFD, one unit each.
std::string CutToUtf16Units(std::string_view text, std::size_t maxUnits);

// A caption or title with its text.
struct TShownText {
    std::string caption;
    std::string text;
};

// A notice as the tray shows it, title and text cut to the balloon's limits.
TShownText TrayNotice(std::string_view title, std::string_view text);

// The standard error box for message: captioned with the application title, "." appended as
// StandardErrorText says.
TShownText StandardErrorBox(const std::string& message);

// Runs work; an exception escaping it shows the standard error box through showBox. No event loop
// carries exceptions on, so every posted task, timer callback and handler of a shell runs through
// here. An exception from showBox itself is swallowed: the event loop must go on.
void RunGuarded(const std::function<void()>& work,
                const std::function<void(const TShownText& box)>& showBox) noexcept;

}  // namespace vistrel::app
