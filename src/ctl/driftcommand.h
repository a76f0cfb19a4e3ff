#pragma once

#include <QStringList>

// zarionctl drift: every block's float-voltage deviation from the others, its trend
// and the flag, judged from the minute records the program and the agent keep.
int runDriftCommand(const QStringList &arguments);
