#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>

// Which journal entries to read: a period of PC time (UTC, milliseconds, both ends
// included), a set of kinds (empty: all), a piece of text the entry holds, letters of
// any case alike (empty: any),
// and a page of the result in time order.
struct EventQuery
{
    qint64 sinceMs = std::numeric_limits<qint64>::min();
    qint64 untilMs = std::numeric_limits<qint64>::max();
    QStringList kinds;
    QString text;
    qint64 offset = 0;
    qint64 limit = -1;
    bool newestFirst = false;
    // Keyset paging: only the entries after this one (its time and id) in the order
    // asked, so the thousandth page costs what the first does; afterId 0 for none.
    qint64 afterTimeMs = 0;
    qint64 afterId = 0;
    // Only the entries recorded up to this id (0: all), so that a window's pages hold
    // still while new entries are written above them.
    qint64 upToId = 0;
};

// One step of a quantity over a period: its minimum, mean and maximum over the minutes
// the step holds. `start` is the step's first second (UTC).
struct HistoryStep
{
    qint64 start = 0;
    double minimum = 0;
    double mean = 0;
    double maximum = 0;
    int minutes = 0;
};
