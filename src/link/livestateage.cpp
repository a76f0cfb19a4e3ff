#include "link/livestateage.h"

#include <algorithm>

void LiveStateAge::noteLiveState(qint64 atMs, const QDateTime &controllerClock)
{
    // A clock that stood before an outage and stands after it has not moved across it.
    if (clockMovedAtMs < 0 || !controllerClock.isValid() || controllerClock != lastClock)
        clockMovedAtMs = atMs;
    lastClock = controllerClock;
    // The first state after a stop starts a new run of polls: the gap across the
    // outage is no poll period.
    if (lastAtMs >= 0 && !stopped && atMs >= lastAtMs) {
        gaps.append(atMs - lastAtMs);
        if (gaps.size() > kGapsKept)
            gaps.removeFirst();
    }
    lastAtMs = atMs;
    stopped = false;
}

void LiveStateAge::notePollingStopped()
{
    stopped = true;
}

bool LiveStateAge::isCurrent(qint64 nowMs) const
{
    return hasState() && !stopped && !isClockFrozen(nowMs) && nowMs - lastAtMs <= thresholdMs();
}

bool LiveStateAge::isClockFrozen(qint64 nowMs) const
{
    return hasState() && !stopped && lastClock.isValid() && lastAtMs > clockMovedAtMs
           && nowMs - clockMovedAtMs > frozenClockThresholdMs();
}

qint64 LiveStateAge::ageMs(qint64 nowMs) const
{
    if (!hasState())
        return 0;
    const qint64 newsAtMs = isClockFrozen(nowMs) ? clockMovedAtMs : lastAtMs;
    return qMax<qint64>(0, nowMs - newsAtMs);
}

qint64 LiveStateAge::pollPeriodMs() const
{
    const qint64 seen = gaps.isEmpty() ? 0 : *std::min_element(gaps.cbegin(), gaps.cend());
    return qMax(pollIntervalMs, seen);
}

qint64 LiveStateAge::thresholdMs() const
{
    return qMax(kShortestThresholdMs, kPollPeriods * pollPeriodMs());
}

qint64 LiveStateAge::frozenClockThresholdMs() const
{
    return qMax(kShortestFrozenClockMs, kPollPeriods * pollPeriodMs());
}
