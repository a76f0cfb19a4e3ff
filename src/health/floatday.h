#pragma once

#include <QDate>
#include <QVector>
#include <QtGlobal>

// One plant day of float charge as the minute records hold it: the minutes of float
// («содержание», no test, mains present) that went into it and, for each block, the
// mean of its deviation from the mean of all blocks over those minutes.
struct FloatDay
{
    // The day on the controller's clock, in the PC's local calendar.
    QDate day;
    int minutes = 0;
    // mV, one per block from block 1; a block without readings that day has count 0.
    QVector<double> deviationsMv;
    QVector<int> counts;
    // The block threshold (batblockVdown, mV) kept with the day's last minute; -1 unknown.
    qint32 blockVdown = -1;
};
