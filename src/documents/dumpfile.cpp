/*
 * Saves bytes for the maker in one process-wide dump folder and words the sentence the operator
 * sees about them. setDumpFolder changes the single shared string, and both the paths written and
 * the sentences follow it from then on, so it belongs before the first dump.
 */
#include "documents/dumpfile.h"

#include "documents/localfile.h"

#include <QDir>

namespace {

QString &dumpFolder()
{
    static QString folder;
    return folder;
}

QString dumpPath(const QString &fileName)
{
    return dumpFolder().isEmpty() ? fileName : QDir(dumpFolder()).filePath(fileName);
}

} // namespace

QString dumpFileNameOf(const QString &fileName, const QString &controller)
{
    if (controller.isEmpty())
        return fileName;
    // Only the last dot counts: "a.b.xml" for "north-1" becomes "a.b.north-1.xml", and "dump",
    // which has no dot, becomes "dump.north-1".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName + QLatin1Char('.') + controller
                   : fileName.left(dot) + QLatin1Char('.') + controller + fileName.mid(dot);
}

void setDumpFolder(const QString &folder)
{
    dumpFolder() = folder;
}

QString writeDumpFile(const QByteArray &bytes, const QString &fileName, const QString &savedSentence)
{
    // LocalFile::write returns an empty string on success and the system's reason otherwise; the
    // reason is dropped here and the operator gets the common sentence.
    if (!LocalFile::write(dumpPath(fileName), bytes).isEmpty())
        return QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск.");
    return savedSentence;
}

// With a dump folder set the sentence names the whole path: a service has no
// "root folder" the operator could guess.
QString receivedDumpSentence(const QString &fileName)
{
    if (!dumpFolder().isEmpty())
        return QStringLiteral("\nДанные приема сохранены в файле %1.").arg(dumpPath(fileName));
    return QStringLiteral("\nДанные(\"") + fileName
           + QStringLiteral("\") приема сохранены на диск в корневом каталог.");
}

QString sentDumpSentence(const QString &fileName)
{
    if (!dumpFolder().isEmpty())
        return QStringLiteral("\nДанные отправки сохранены в файле %1.").arg(dumpPath(fileName));
    return QStringLiteral("\nДанные(\"") + fileName
           + QStringLiteral("\") отправки сохранены на диске в корневом каталоге.");
}
