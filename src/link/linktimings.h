#pragma once

#include <QtGlobal>

// How long the worker waits on the line for the controller. The defaults are the
// controller's own; a shorter set lets a test see a silent controller quickly.
struct LinkTimings
{
    // One wait of a read or write phase.
    int waitMs = 1000;
    // One wait for the header of the answer to a firmware image, which the
    // controller writes to its flash first.
    int firmwareHeaderWaitMs = 10000;
    // Empty waits that end a phase: a silent controller costs this many.
    int waitsPerPhase = 5;
    // The slowest a whole answer may come once it is under way: 9600 bit/s with start
    // and stop bits, the serial line's default, whatever the line really runs at.
    qint64 slowestBytesPerSecond = 960;
    // An answer that takes longer than its length at the slowest pace, or longer than
    // this, is waited for only while it keeps the least pace below.
    qint64 longestExchangeMs = 10 * 60 * 1000;
    // An answer that keeps coming at least this fast is never cut, however long: a
    // quarter of the slowest line's pace, room for parity, two stop bits and a busy
    // device server (the largest archive takes 4.5 hours at 9600 bit/s).
    qint64 leastBytesPerSecond = 240;
    // The pace is judged over this much of the answer's latest time: a peer that stalls
    // or drips is given up on this long after it began to.
    qint64 paceWindowMs = 20000;
    // The pause before the poll cycle's first turn, as the desktop program's cycle
    // starts; a one-shot command asks the controller at once.
    int firstTurnMs = 50;

    // The timings of a command that asks the controller once and ends.
    static LinkTimings oneShot()
    {
        LinkTimings timings;
        timings.firstTurnMs = 0;
        return timings;
    }
};
