#pragma once

#include <QVector>
#include <QtGlobal>

// Whether the live state last received still tells how the plant is now. It is
// current while the newest one is younger than 10 s, or three poll periods on a line
// that polls slower than that (the period the poller was asked for, or the one seen
// between live states when that is longer); once the poll cycle has stopped no newer one can come,
// so what was received is old at once. Times are milliseconds of a steady clock.
class LiveStateAge
{
public:
    static constexpr qint64 kShortestThresholdMs = 10000;
    static constexpr int kPollPeriods = 3;

    // A live state arrived at this moment.
    void noteLiveState(qint64 atMs);
    // The poll interval the poll cycle was given; until states have come, the period.
    void setPollIntervalMs(qint64 intervalMs) { pollIntervalMs = intervalMs; }
    // The poll cycle stopped (by the operator or by a failure of the link).
    void notePollingStopped();

    bool hasState() const { return lastAtMs >= 0; }
    bool isCurrent(qint64 nowMs) const;
    // How long ago the newest live state arrived; 0 before the first.
    qint64 ageMs(qint64 nowMs) const;
    // How old a live state may be and still count as current.
    qint64 thresholdMs() const;

private:
    // The poll period is the shortest of the last few gaps between live states: an
    // archive read or a retry between two polls does not stretch it.
    static constexpr int kGapsKept = 5;

    qint64 pollIntervalMs = 0;
    qint64 lastAtMs = -1;
    bool stopped = false;
    QVector<qint64> gaps;
};
