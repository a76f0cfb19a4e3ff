#pragma once

#include <QStringList>

// zarionctl clock get|sync|set: the controller's clock and time zone.
int runClockCommand(const QStringList &arguments);
