#include "documents/documentschema.h"

namespace DocumentSchema {

QString name(const QString &kind)
{
    return QStringLiteral("zarion.%1/%2").arg(kind).arg(kMajor);
}

int minor(const QString &kind)
{
    // status 1.1: the battery's backup time and state of charge.
    return kind == QLatin1String("status") ? 1 : 0;
}

QJsonObject tagged(const QString &kind, QJsonObject document)
{
    document.insert(QStringLiteral("schema"), name(kind));
    if (minor(kind) > 0)
        document.insert(QStringLiteral("schema_minor"), minor(kind));
    return document;
}

} // namespace DocumentSchema
