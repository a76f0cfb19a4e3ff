/*
 * Reads window state for tests: picks the archive windows out of the application's top-level
 * widgets by their type, and turns named actions of the main window into a string of flags.
 */
#include "helpers/openwindows.h"

#include "archive/widgetfortest.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QStringList>

QList<WidgetForTest *> openTestWindows()
{
    QList<WidgetForTest *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<WidgetForTest *>(widget))
            windows << window;
    }
    return windows;
}

QString enabledEntries(const MainWindow &window)
{
    // The order gives each flag its place: "111000111" means polling can be started but not
    // stopped, and equalizing neither. Each name must exist in the window, as the lookup below is
    // used unchecked.
    static const QStringList actions = {
        QStringLiteral("actionExit"), QStringLiteral("actionSelect"), QStringLiteral("actionStartPoll"),
        QStringLiteral("actionStopPoll"), QStringLiteral("actionEqualizingStart"),
        QStringLiteral("actionEqualizingStop"), QStringLiteral("actionSettings"),
        QStringLiteral("actionUpdate"), QStringLiteral("actionAbout")};
    QString states;
    for (const QString &name : actions)
        states.append(window.findChild<QAction *>(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0'));
    return states;
}
