/*
 * Passes the bytes to LocalFile::write, whose empty reason means success, and words any other
 * reason for the operator.
 */
#include "ctl/filewriter.h"

#include "documents/localfile.h"

QString writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString reason = LocalFile::write(fileName, bytes);
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, reason);
}
