#pragma once

#include <QDateTime>
#include <QVector>
#include <QtGlobal>

// Whether the live state last received still tells how the plant is now. It is
// current while the newest one is younger than 10 s, or three poll periods on a line
// that polls slower than that (the period the poller was asked for, or the one seen
// between live states when that is longer); once the poll cycle has stopped no newer one can come,
// so what was received is old at once. A device server that replays one state forever
// keeps it young: a state whose controller clock has stood still for longer than 30 s,
// or three poll periods on a slower line, is no news of the plant either. Times are
// milliseconds of a steady clock.
class LiveStateAge
{
public:
    static constexpr qint64 kShortestThresholdMs = 10000;
    static constexpr int kPollPeriods = 3;
    static constexpr qint64 kShortestFrozenClockMs = 30000;

    // A live state arrived at this moment, showing this time on the controller's clock
    // (an invalid one tells nothing of whether the clock runs).
    void noteLiveState(qint64 atMs, const QDateTime &controllerClock = QDateTime());
    // The poll interval the poll cycle was given; until states have come, the period.
    void setPollIntervalMs(qint64 intervalMs) { pollIntervalMs = intervalMs; }
    // The poll cycle stopped (by the operator or by a failure of the link).
    void notePollingStopped();

    bool hasState() const { return lastAtMs >= 0; }
    bool isCurrent(qint64 nowMs) const;
    // The states keep coming with the controller's clock standing still.
    bool isClockFrozen(qint64 nowMs) const;
    // How long ago the newest live state arrived, or while the clock stands still the
    // last one that moved it; 0 before the first.
    qint64 ageMs(qint64 nowMs) const;
    // How old a live state may be and still count as current.
    qint64 thresholdMs() const;
    // How long the controller's clock may show one time before the states count as replayed.
    qint64 frozenClockThresholdMs() const;

private:
    // The poll period is the shortest of the last few gaps between live states: an
    // archive read or a retry between two polls does not stretch it.
    static constexpr int kGapsKept = 5;

    qint64 pollIntervalMs = 0;
    qint64 pollPeriodMs() const;

    qint64 lastAtMs = -1;
    // When a state first showed the clock's latest time.
    qint64 clockMovedAtMs = -1;
    QDateTime lastClock;
    bool stopped = false;
    QVector<qint64> gaps;
};
