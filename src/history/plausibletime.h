#pragma once

#include <QtGlobal>

// The times a minute record or an entry can truly have: not before the year 2000 (no
// controller of this kind recorded earlier) and not more than a day past the PC's clock.
// A time outside is refused on import and is damage in a file: the readers never walk
// the span to it.
class PlausibleTime
{
public:
    // 2000-01-01T00:00Z.
    static constexpr qint64 kFirstMinute = 946684800LL / 60;
    static constexpr qint64 kAheadMinutes = 24 * 60;

    static qint64 lastMinute(qint64 nowMs) { return nowMs / 60000 + kAheadMinutes; }
    static bool minuteOk(qint64 minute, qint64 nowMs) { return minute >= kFirstMinute && minute <= lastMinute(nowMs); }
};
