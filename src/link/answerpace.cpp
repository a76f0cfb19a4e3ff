#include "link/answerpace.h"

namespace {

// Samples a few times a second are fine enough for a window of seconds.
constexpr qint64 kSampleEveryMs = 250;

} // namespace

AnswerPace::AnswerPace(qint64 leastPerSecond, qint64 window)
    : leastBytesPerSecond(qMax<qint64>(1, leastPerSecond)), windowMs(qMax<qint64>(1, window))
{
}

void AnswerPace::start(qint64 nowMs, qint64 bytes)
{
    samples.clear();
    samples.push_back({nowMs, bytes});
    lastBytes = bytes;
    originMs = nowMs;
    running = true;
}

void AnswerPace::note(qint64 nowMs, qint64 bytes)
{
    if (!running)
        return;
    lastBytes = bytes;
    if (samples.empty() || nowMs - samples.back().atMs >= kSampleEveryMs)
        samples.push_back({nowMs, bytes});
    // The oldest sample kept is the last one at or before the window's start.
    while (samples.size() >= 2 && samples[1].atMs <= nowMs - windowMs)
        samples.pop_front();
}

qint64 AnswerPace::bytesInWindow(qint64) const
{
    return samples.empty() ? lastBytes : lastBytes - samples.front().bytes;
}

qint64 AnswerPace::leastBytesOver(qint64 spanMs) const
{
    return leastBytesPerSecond * spanMs / 1000;
}

bool AnswerPace::keepsPace(qint64 nowMs) const
{
    if (!running)
        return false;
    const qint64 span = qBound<qint64>(1, nowMs - originMs, windowMs);
    return bytesInWindow(nowMs) >= leastBytesOver(span);
}

bool AnswerPace::broken(qint64 nowMs) const
{
    return running && nowMs - originMs >= windowMs && bytesInWindow(nowMs) < leastBytesOver(windowMs);
}
