#pragma once

#include <QByteArray>

// The journal reads "<N>" at the head of a line on a service's standard error as the line's
// syslog priority, so that `journalctl -p err` finds the agent's errors. The mark is written
// only when standard error is the journal's stream (JOURNAL_STREAM names its device and
// inode); on a terminal or in a file the lines stay as they are.
class LogPriority
{
public:
    enum Level { Error = 3, Warning = 4, Info = 6 };

    // "<3>", "<4>" or "<6>" when standard error goes to the journal, empty otherwise.
    static QByteArray prefix(Level level);
    // Whether standard error is the stream JOURNAL_STREAM names; looked at once per process.
    static bool stderrIsJournal();
    // One line on standard error with the mark, flushed at once.
    static void write(Level level, const QByteArray &line);
};
