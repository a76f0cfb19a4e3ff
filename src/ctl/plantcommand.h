#pragma once

#include <QStringList>

// zarionctl test start|start-after-charge|stop and equalize start|stop: the
// controller's test and equalizing-charge commands, sent only with --yes.
int runTestCommand(const QStringList &arguments);
int runEqualizeCommand(const QStringList &arguments);
