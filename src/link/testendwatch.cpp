#include "link/testendwatch.h"

namespace {

// Test status codes of the live state.
constexpr quint8 kTestRunning = 2;
constexpr quint8 kTestFinished = 3;
constexpr quint8 kTestStopped = 4;

// Battery mode codes of the live state.
constexpr quint8 kModeDischarge = 0;
constexpr quint8 kModeCharge = 1;
constexpr quint8 kModeBoostCharge = 3;
constexpr quint8 kModeLimitedCharge = 4;

// The controller's clock and the duration are both whole seconds, each cut down on
// its own.
constexpr qint64 kClockSlackSeconds = 2;
// The charge stage of a test after charge lasts at least this long.
constexpr qint64 kShortestChargeStageSeconds = 30;

bool hasEnded(quint8 status)
{
    return status == kTestFinished || status == kTestStopped;
}

bool isCharging(quint8 mode)
{
    return mode == kModeCharge || mode == kModeBoostCharge || mode == kModeLimitedCharge;
}

} // namespace

void TestEndWatch::reset()
{
    known = false;
    ownStopPending = false;
    chargingSinceSeconds = -1;
}

void TestEndWatch::expectOwnStop()
{
    ownStopPending = true;
}

bool TestEndWatch::archiveMayHaveChanged(const LiveState &state)
{
    if (!state.ok)
        return false;
    const Seen now = seen(state);
    const bool compare = known && !ownStopPending;
    const Seen before = last;
    const bool changed = compare && (testEnded(before, now) || testMovedOn(before, now) || testCameAndWent(before, now));
    last = now;
    known = true;
    ownStopPending = false;
    followCharge(now);
    return changed;
}

void TestEndWatch::followCharge(const Seen &now)
{
    if (now.status != kTestRunning || !isCharging(now.mode) || now.clockSeconds < 0)
        chargingSinceSeconds = -1;
    else if (chargingSinceSeconds < 0)
        chargingSinceSeconds = now.clockSeconds;
}

TestEndWatch::Seen TestEndWatch::seen(const LiveState &state)
{
    Seen s;
    s.status = state.values.status;
    s.mode = state.values.mode;
    if (state.values.duration.isValid())
        s.durationSeconds = QTime(0, 0).secsTo(state.values.duration);
    if (state.dateTime.isValid())
        s.clockSeconds = state.dateTime.toSecsSinceEpoch();
    return s;
}

bool TestEndWatch::testEnded(const Seen &before, const Seen &now)
{
    return before.status == kTestRunning && now.status != kTestRunning;
}

// A test after charge that goes from its charge to its discharge, or a running test
// whose duration starts again.
bool TestEndWatch::testMovedOn(const Seen &before, const Seen &now) const
{
    if (before.status != kTestRunning || now.status != kTestRunning)
        return false;
    const bool chargeStageOver = chargingSinceSeconds >= 0 && now.mode == kModeDischarge
                                 && before.clockSeconds - chargingSinceSeconds >= kShortestChargeStageSeconds;
    if (chargeStageOver)
        return true;
    return before.durationSeconds >= 0 && now.durationSeconds >= 0 && now.durationSeconds < before.durationSeconds;
}

bool TestEndWatch::testCameAndWent(const Seen &before, const Seen &now)
{
    if (before.status == kTestRunning || !hasEnded(now.status))
        return false;
    const bool another = now.status != before.status || now.durationSeconds != before.durationSeconds;
    return another && fitsBetween(before, now);
}

// A controller that keeps counting the duration of a finished test would otherwise
// look like a new test at every poll; a test that came and went unseen lasted no
// longer than the controller's time between the two polls.
bool TestEndWatch::fitsBetween(const Seen &before, const Seen &now)
{
    if (now.durationSeconds < 0 || before.clockSeconds < 0 || now.clockSeconds < 0)
        return true;
    return now.durationSeconds <= now.clockSeconds - before.clockSeconds + kClockSlackSeconds;
}
