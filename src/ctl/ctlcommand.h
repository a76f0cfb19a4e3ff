#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One command of zarionctl. run() gets the command's own words: arguments[0] is
// "zarionctl NAME" (what its usage and errors call it), then everything that followed
// NAME on the command line. It runs inside the QCoreApplication that main() made,
// writes results on standard output and messages on standard error, and returns the
// process's exit code (see ExitCode: 0 done, 1 link or controller failed, 2 wrong
// usage, 3 refused by the controller).
using CommandFunction = int (*)(const QStringList &arguments);

struct CtlCommand
{
    const char *name;
    // One line for the list of commands, UTF-8.
    const char *summary;
    CommandFunction run;
};

// Every command, in the order the help lists them.
const QVector<CtlCommand> &ctlCommands();
