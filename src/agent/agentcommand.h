#pragma once

#include <QStringList>

// `zarionctl agent ...`: runs one agent until SIGTERM or SIGINT. arguments[0] is the
// command's name ("zarionctl agent"), the options follow. Needs a QCoreApplication.
// Returns the exit code: 0 stopped, 1 could not start, 2 wrong usage.
int runAgentCommand(const QStringList &arguments);
