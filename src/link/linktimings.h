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
    // No exchange holds the line longer than this, however long its answer says it is
    // (the largest archive takes about 2 minutes at 115 200 bit/s).
    qint64 longestExchangeMs = 10 * 60 * 1000;
};
