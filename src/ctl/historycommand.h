#pragma once

#include <QStringList>

// zarionctl history: the minute records as steps of chosen quantities, and the records
// exported to or imported from a CSV table.
int runHistoryCommand(const QStringList &arguments);
