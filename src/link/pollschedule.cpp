#include "link/pollschedule.h"

#include "link/commandcode.h"
#include "link/frame.h"

#include <limits>

namespace {

constexpr qint64 kSlowLineArchiveEveryMs = std::numeric_limits<qint64>::max();

} // namespace

PollSchedule::PollSchedule(const LinkTimings &linkTimings)
    : timings(linkTimings), answerPace(linkTimings.leastBytesPerSecond, linkTimings.paceWindowMs)
{
}

void PollSchedule::startCycle(qint64 nowMs)
{
    archiveGapFromMs = nowMs;
    archiveGapMs = kArchiveEveryMs;
    archiveWanted = false;
    archiveReadSinceStart = false;
    lastPollMs.reset();
}

void PollSchedule::setPollInterval(int intervalMs)
{
    pollInterval = qMax(kNextTurnMs, intervalMs);
}

bool PollSchedule::unattendedPace() const
{
    return pollInterval > kNextTurnMs;
}

void PollSchedule::setArchiveOnHand(qint64 keptBytes, qint64 keptReadMs)
{
    keptArchiveBytes = qMax<qint64>(0, keptBytes);
    keptArchiveReadMs = keptReadMs;
}

// The kept archive stands for the read at the cycle's start when reading it again would
// hold this line for more than a moment, as the live state's pace tells it. A small
// answer may pass a device server's buffer faster than the line, so a kept read that
// took long counts too, unless the live state's pace says the line is far faster now
// (the port moved to another line). A fast line keeps its reads every few seconds.
bool PollSchedule::keptArchiveWillDo() const
{
    if (keptArchiveBytes <= 0 || archiveReadSinceStart)
        return false;
    // A live state goes first, to tell the line's pace.
    if (livePaceBytesPerSecond <= 0)
        return true;
    const qint64 estimateMs = keptArchiveBytes * 1000 / livePaceBytesPerSecond;
    if (estimateMs > kSlowArchiveReadMs)
        return true;
    return keptArchiveReadMs > kSlowArchiveReadMs && estimateMs > kSlowArchiveReadMs / kArchiveGapFactor;
}

bool PollSchedule::archiveDue(qint64 nowMs) const
{
    if (archiveWanted)
        return true;
    if (keptArchiveWillDo())
        return false;
    return !archiveGapFromMs || nowMs - *archiveGapFromMs > archiveGapMs;
}

qint64 PollSchedule::pollWaitMs(qint64 nowMs) const
{
    if (!unattendedPace() || !lastPollMs)
        return 0;
    return qMax<qint64>(0, pollInterval - (nowMs - *lastPollMs));
}

qint64 PollSchedule::pauseLeftMs(qint64 nowMs) const
{
    return lastExchangeEndMs ? qMax<qint64>(0, kNextTurnMs - (nowMs - *lastExchangeEndMs)) : 0;
}

// The interval counts from the end of the read, so that the line's time is shared
// between the archive and the live state however slow the line is.
void PollSchedule::archiveReadEnded(qint64 nowMs, qint64 durationMs, bool received)
{
    archiveGapFromMs = nowMs;
    archiveReadSinceStart = archiveReadSinceStart || received;
    if (received && durationMs > kSlowArchiveReadMs)
        archiveGapMs = kSlowLineArchiveEveryMs;
    else if (received && unattendedPace())
        archiveGapMs = kUnattendedArchiveEveryMs;
    else
        archiveGapMs = qBound(kArchiveEveryMs, kArchiveGapFactor * durationMs, kLongestArchiveGapMs);
}

void PollSchedule::liveStateRead(qint64 frameBytes, qint64 durationMs)
{
    livePaceBytesPerSecond = frameBytes * 1000 / qMax<qint64>(1, durationMs);
}

quint8 PollSchedule::nextRetryCount(quint8 retryCount, quint8 command)
{
    return command == UpdateFirmware ? quint8(retryCount + kFirmwareRetryStep) : quint8(retryCount + 1);
}

qint64 PollSchedule::answerDeadlineMs(quint8 command, qint64 announcedLength, const LinkTimings &timings)
{
    const qint64 headerWait = command == UpdateFirmware ? timings.firmwareHeaderWaitMs : timings.waitMs;
    const qint64 silentMs = timings.waitsPerPhase * (headerWait + 2 * qint64(timings.waitMs));
    const qint64 rate = qMax<qint64>(1, timings.slowestBytesPerSecond);
    const qint64 frameBytes = qMax<qint64>(0, announcedLength) + Frame::kCrcSize;
    const qint64 transferMs = (frameBytes * 1000 + rate - 1) / rate;
    return qMin(timings.longestExchangeMs, silentMs + transferMs);
}

void PollSchedule::answerStarted(qint64 nowMs, quint8 command)
{
    answerStartMs = nowMs;
    answerPace.stop();
    answerDeadline = answerDeadlineMs(command, 0, timings);
}

void PollSchedule::headerCame(qint64 nowMs, quint8 command, qint64 announcedLength, qint64 bytes)
{
    answerDeadline = answerDeadlineMs(command, announcedLength, timings);
    answerPace.start(nowMs - answerStartMs, bytes);
}

bool PollSchedule::answerMayGoOn(qint64 nowMs, qint64 bytes)
{
    const qint64 sinceRequest = nowMs - answerStartMs;
    answerPace.note(sinceRequest, bytes);
    if (answerPace.broken(sinceRequest))
        return false;
    return sinceRequest < answerDeadline || answerPace.keepsPace(sinceRequest);
}

qint64 PollSchedule::nextWaitMs(qint64 nowMs, int waitMs) const
{
    const qint64 left = answerDeadline - (nowMs - answerStartMs);
    return left > 0 ? qMin<qint64>(waitMs, left) : waitMs;
}

bool PollSchedule::phaseOver(int waits, qint64 waitedMs, int waitMs) const
{
    return waitedMs >= waitMs && waits >= timings.waitsPerPhase;
}
