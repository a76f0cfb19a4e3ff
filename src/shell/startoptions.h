#pragma once

#include "history/historyrecorderoptions.h"
#include "notify/notifyoptions.h"

#include <QString>
#include <QStringList>

// What the command line asks of the program at start, for control rooms where
// the monitor comes up with the PC: a port to take as if chosen in the
// connection dialog, and whether to start polling it at once.
struct StartOptions
{
    QString port;
    bool poll = false;
    bool helpRequested = false;
    bool versionRequested = false;
    // The plant's history, and the command run on each of its entries.
    HistoryRecorderOptions history;
    QStringList onEvent;
    // Whom to tell of the plant's incidents by mail or webhook, as the agent tells them.
    NotifyOptions notify;
    // Warnings found while reading the options (a password file others may read).
    QStringList warnings;
    // Words the program does not know, in the operator's language; the window
    // opens all the same, so a typing error never leaves the plant unwatched.
    QString errorText;

    // Reads the arguments as QCoreApplication::arguments() gives them (program
    // name first; Qt's own options already taken out).
    static StartOptions parse(const QStringList &arguments);
    // True when the raw command line asks for help (read before the GUI exists).
    static bool asksForHelp(int argc, char **argv);
    // True when the raw command line asks for the version (read before the GUI exists).
    static bool asksForVersion(int argc, char **argv);
    // The text of --help.
    static QString helpText();
    // The text of --version: the program's name and the release it belongs to.
    static QString versionText();
};
