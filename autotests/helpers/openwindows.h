#pragma once

#include <QList>
#include <QString>

class MainWindow;
class WidgetForTest;

// The windows of archived battery tests open now, in no particular order.
QList<WidgetForTest *> openTestWindows();

// The enabled entries of the main window's menus, as a string of 0 and 1 in menu order:
// exit, select, start poll, stop poll, equalizing start and stop, settings, update, about.
QString enabledEntries(const MainWindow &window);
