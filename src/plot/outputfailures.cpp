/*
 * Words the failures of saving and printing for the operator. The reason is found by looking at
 * the file system after the attempt, and the lines collected by the caller are joined into one
 * box.
 */
#include "plot/outputfailures.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

QString fileFailureReason(const QString &fileName, const QString &systemText)
{
    // The checks go from the name itself to its folder, and the first hit is the answer. A missing
    // folder would fail isDir as well, so its existence is asked about first.
    if (QFileInfo(fileName).isDir())
        return QStringLiteral("под этим именем уже есть каталог");
    const QFileInfo folder(QFileInfo(fileName).absolutePath());
    if (!folder.exists())
        return QStringLiteral("каталог \"%1\" не существует").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isDir())
        return QStringLiteral("\"%1\" не является каталогом").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("нет права записи в каталог \"%1\"").arg(QDir::toNativeSeparators(folder.filePath()));
    return systemText.isEmpty() ? QStringLiteral("файл не удалось записать") : systemText;
}

QString fileFailureLine(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Файл \"%1\": %2").arg(QDir::toNativeSeparators(fileName), reason);
}

QString outputFailureTitle()
{
    return QStringLiteral("Ошибка печати/сохранения.");
}

QString outputFailureLead()
{
    return QStringLiteral("Не удалось выполнить:");
}

void reportOutputFailures(QWidget *parent, const QStringList &failures)
{
    if (failures.isEmpty())
        return;
    const QString text = outputFailureLead() + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
    QMessageBox::critical(parent, outputFailureTitle(), text);
}
