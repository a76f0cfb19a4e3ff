/*
 * Builds a channel's log label from the scheme, host and any explicit port of its URL.
 */
#include "notify/notifychannel.h"

#include <QUrl>

QString NotifyChannel::describe() const
{
    const QUrl u(url);
    const QString where = u.scheme() + QStringLiteral("://") + u.host() + (u.port() > 0 ? QStringLiteral(":%1").arg(u.port()) : QString());
    return (kind == Email ? QStringLiteral("почта ") : QStringLiteral("webhook ")) + where;
}
