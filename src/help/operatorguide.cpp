/*
 * Finds the guide by joining one relative path to several data folders and taking the first result
 * that is a file. The disk is searched afresh on each htmlPath() call.
 */
#include "help/operatorguide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString OperatorGuide::relativePath()
{
    return QStringLiteral("zarion-monitor/guide/ru/operator.html");
}

QStringList OperatorGuide::candidatePaths()
{
    QStringList paths;
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Cleaning folds the "..": /usr/bin/../share/ becomes /usr/share/.
    paths << QDir::cleanPath(programDir.filePath(QStringLiteral("../share/") + relativePath()));
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths << QDir::cleanPath(QDir(dataDir).filePath(relativePath()));
    // An installed program's own share folder can also be a system data folder.
    paths.removeDuplicates();
    return paths;
}

QString OperatorGuide::htmlPath()
{
    for (const QString &path : candidatePaths()) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
