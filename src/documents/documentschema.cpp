#include "documents/documentschema.h"

#include <QStringList>

namespace DocumentSchema {

QString name(const QString &kind)
{
    return QStringLiteral("zarion.%1/%2").arg(kind).arg(kMajor);
}

int minor(const QString &kind)
{
    // status 1.1: the battery's backup time and state of charge; status 1.2 and the
    // other messages of the agent at 1.1: whose plant it is (serial, controller,
    // controller_name, labels).
    if (kind == QLatin1String("status"))
        return 2;
    static const QStringList plantMessages{QStringLiteral("alarms"), QStringLiteral("health-summary"),
                                           QStringLiteral("test"), QStringLiteral("event")};
    // events and history 1.1: the journals and minutes of several controllers at once.
    static const QStringList folderReadings{QStringLiteral("events"), QStringLiteral("history")};
    return plantMessages.contains(kind) || folderReadings.contains(kind) ? 1 : 0;
}

QJsonObject tagged(const QString &kind, QJsonObject document)
{
    document.insert(QStringLiteral("schema"), name(kind));
    if (minor(kind) > 0)
        document.insert(QStringLiteral("schema_minor"), minor(kind));
    return document;
}

} // namespace DocumentSchema
