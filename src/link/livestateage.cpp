#include "link/livestateage.h"

#include <algorithm>

void LiveStateAge::noteLiveState(qint64 atMs)
{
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
    return hasState() && !stopped && ageMs(nowMs) <= thresholdMs();
}

qint64 LiveStateAge::ageMs(qint64 nowMs) const
{
    return hasState() ? qMax<qint64>(0, nowMs - lastAtMs) : 0;
}

qint64 LiveStateAge::thresholdMs() const
{
    const qint64 seen = gaps.isEmpty() ? 0 : *std::min_element(gaps.cbegin(), gaps.cend());
    return qMax(kShortestThresholdMs, kPollPeriods * qMax(pollIntervalMs, seen));
}
