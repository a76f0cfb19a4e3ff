/*
 * Builds the schema name and stamps it on a document.
 */
#include "documents/documentschema.h"

namespace DocumentSchema {

QString name(const QString &kind)
{
    return QStringLiteral("zarion.%1/%2").arg(kind).arg(kMajor);
}

QJsonObject tagged(const QString &kind, QJsonObject document)
{
    // Replaces a "schema" key the document already has.
    document.insert(QStringLiteral("schema"), name(kind));
    return document;
}

} // namespace DocumentSchema
