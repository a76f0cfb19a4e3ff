#pragma once

#include <QStringList>

// zarionctl check --port ПОРТ [...]: one line and an exit code for monitoring systems.
int runCheckCommand(const QStringList &arguments);
