#include "documents/dumpfile.h"

#include <QFile>

QString writeDumpFile(const QByteArray &bytes, const QString &fileName, const QString &savedSentence)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск.");
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск.");
    return savedSentence;
}

QString receivedDumpSentence(const QString &fileName)
{
    return QStringLiteral("\nДанные(\"") + fileName
           + QStringLiteral("\") приема сохранены на диск в корневом каталог.");
}

QString sentDumpSentence(const QString &fileName)
{
    return QStringLiteral("\nДанные(\"") + fileName
           + QStringLiteral("\") отправки сохранены на диске в корневом каталоге.");
}
