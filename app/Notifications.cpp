#include "Notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "UserMessages.h"

namespace vistrel::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The display time a notice asks for, as for the tray's balloons.
constexpr int kExpireTimeoutMs = 10000;
// A service that does not answer in this time counts as missing; the call never blocks anyway.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

bool SendDesktopNotice(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Most services read the body as simple markup, so a path with "&" or "<" must be escaped.
    notify << QStringLiteral("Vistrel") << 0U << QStringLiteral("vistrel") << title
           << text.toHtmlEscaped() << QStringList() << QVariantMap() << kExpireTimeoutMs;
    // Owned by the application object until the answer has come; then it removes itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, kCallTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [title, text](QDBusPendingCallWatcher* call) {
                         if (call->isError()) {
                             WriteConsoleLine(title, text);
                         }
                         call->deleteLater();
                     });
    return true;
}

}  // namespace vistrel::app
