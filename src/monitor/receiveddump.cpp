/*
 * Keeps a received document that could not be parsed and words the messages about it for the
 * operator.
 */
#include "monitor/receiveddump.h"

#include <QFile>

// Both results begin with a line break, so they can be appended to another message such as that of
// parseErrorText.
QString saveReceivedDump(const QByteArray &bytes, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск.");
    file.write(bytes);
    file.close();
    return QStringLiteral("\nДанные(\"") + fileName + QStringLiteral("\") приема сохранены на диск в корневом каталог.");
}

QString parseErrorText(const QString &message, int line, int column)
{
    return QStringLiteral("Ошибка разбора структуры полученных данных.") + QStringLiteral("\nТип ошибки = ")
           + message + QStringLiteral("\nстрока ошибки = ") + QString::number(line)
           + QStringLiteral("\nстолбец ошибки = ") + QString::number(column);
}
