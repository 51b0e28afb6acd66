#pragma once

#include <QString>

namespace vistrel::app {

// Sends a notice to the desktop's notification service (org.freedesktop.Notifications on the
// session bus) without waiting for an answer. False when no session bus can be reached, so the
// caller can report the notice otherwise; when the bus answers later that the service is missing
// or failed, the notice goes to standard error then. UI thread only.
bool SendDesktopNotice(const QString& title, const QString& text);

}  // namespace vistrel::app
