/*
 * Writes the widget's current picture into the folder named by the environment, creating that
 * folder first because QPixmap::save does not.
 */
#include "helpers/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

QString saveScreenshot(QWidget &widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZARION_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return QString();
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    return widget.grab().save(path) ? path : QString();
}
