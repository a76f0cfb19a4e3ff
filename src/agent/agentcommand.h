#pragma once

#include <QStringList>

// `zarionctl agent ...`: runs one agent until SIGTERM or SIGINT; the arguments
// follow the command's name. Needs a QCoreApplication. Returns the exit code.
int runAgentCommand(const QStringList &arguments);
