/*
 * Sends a desktop notice as one asynchronous D-Bus call on the session bus. The reply is dropped,
 * so the caller learns neither of delivery nor of failure.
 */
#include "shell/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// How long the notice stays, in milliseconds (the desktop may keep it longer).
const int kShownMs = 15000;

}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    // The urgency hint has to travel as a D-Bus byte, hence uchar and not int; 2 is the critical
    // level.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    // Order and types must match the Notify signature; the 0 asks for a new notice instead of
    // replacing an earlier one.
    call << QStringLiteral("Зарион-Монитор II") << uint(0) << QStringLiteral("dialog-warning") << summary << body
         << QStringList() << hints << kShownMs;
    bus.asyncCall(call);
}
