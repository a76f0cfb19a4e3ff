#include "ctl/filewriter.h"

#include <QFile>

QString writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return QString();
    return QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, file.errorString());
}
