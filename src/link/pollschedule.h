#pragma once

#include "link/answerpace.h"
#include "link/linktimings.h"

#include <QtGlobal>

#include <optional>

// When the worker sends what, and how long it waits for an answer: the controller's
// pauses, the archive's share of the line, the unattended pace, the retries and each
// answer's deadline. It keeps no clock: the worker tells it what happened and when, in
// milliseconds of one steady clock, and asks it what is due at a given moment, so each
// rule can be checked against a table of times.
class PollSchedule
{
public:
    // Pauses of the poll cycle, as the controller's firmware expects them; the first
    // turn's comes with the link's timings.
    static constexpr int kNextTurnMs = 300;
    static constexpr int kRetryTurnMs = 100;
    // The archive is read this often on a fast line.
    static constexpr qint64 kArchiveEveryMs = 2999;
    // An archive read longer than this marks a slow line (a 9600 bit/s line takes
    // minutes over the archive): there the archive is read again only when the live
    // state, this PC's own command or the operator says it can have changed.
    static constexpr qint64 kSlowArchiveReadMs = 2000;
    // An unattended poller on a fast line reads it after a test ends, and once an hour
    // in case an end went unseen.
    static constexpr qint64 kUnattendedArchiveEveryMs = 60 * 60 * 1000;
    // A read that takes a while on a fast line, or one that failed, is followed by three
    // times its own length of live polling, but is tried again within a few minutes.
    static constexpr qint64 kArchiveGapFactor = 3;
    static constexpr qint64 kLongestArchiveGapMs = 2 * 60 * 1000;
    // A request is tried again until its retry counter passes this; a firmware image
    // counts five steps a retry, as each attempt holds the line for minutes.
    static constexpr quint8 kLastRetry = 4;
    static constexpr quint8 kFirmwareRetryStep = 5;

    explicit PollSchedule(const LinkTimings &timings = LinkTimings());

    // The pause before the cycle's first turn.
    int firstTurnMs() const { return timings.firstTurnMs; }
    // The cycle starts: the archive is read at its first turn unless a kept copy will do.
    void startCycle(qint64 nowMs);
    // How often the live state is read; never more often than the controller's pause.
    void setPollInterval(int intervalMs);
    int pollIntervalMs() const { return pollInterval; }
    // A poll slower than the controller's own pace: an unattended poller.
    bool unattendedPace() const;
    // This PC keeps the archive as last read, of this many bytes (0: none), a read that
    // took this long (-1: not known).
    void setArchiveOnHand(qint64 keptBytes, qint64 keptReadMs);
    // Something says the archive has changed: it is read on the next turn.
    void wantArchive() { archiveWanted = true; }

    // What the next turn of the cycle sends, when nothing is queued.
    bool archiveDue(qint64 nowMs) const;
    // How long until the next poll is due; 0 when it is due now.
    qint64 pollWaitMs(qint64 nowMs) const;
    // How long a request queued between two polls of a slow pace waits for its turn:
    // the rest of the controller's pause after the last exchange.
    qint64 pauseLeftMs(qint64 nowMs) const;

    // A live state poll went out.
    void pollSent(qint64 nowMs) { lastPollMs = nowMs; }
    // An archive read went out: the wish for one is met.
    void archiveReadSent() { archiveWanted = false; }
    // An archive read ended after this long, received whole or not.
    void archiveReadEnded(qint64 nowMs, qint64 durationMs, bool received);
    // A live state of this many bytes on the line came in this long, telling the line's pace.
    void liveStateRead(qint64 frameBytes, qint64 durationMs);
    // Any exchange ended: the controller's pause counts from here.
    void exchangeEnded(qint64 nowMs) { lastExchangeEndMs = nowMs; }

    // A failed attempt that has this retry counter is tried again.
    static bool retryLeft(quint8 retryCount) { return retryCount <= kLastRetry; }
    // The retry counter after one more attempt of this command.
    static quint8 nextRetryCount(quint8 retryCount, quint8 command);

    // How long the answer to one request may take, from the request sent to its last
    // byte, whatever its pace: every wait of a silent controller, plus the announced
    // data block at the slowest line's pace, and never more than the longest exchange.
    static qint64 answerDeadlineMs(quint8 command, qint64 announcedLength, const LinkTimings &timings);
    // The answer to this command is awaited from now on; its header is not yet in.
    void answerStarted(qint64 nowMs, quint8 command);
    // The header came, announcing a data block of this length, and the answer holds this
    // many bytes so far.
    void headerCame(qint64 nowMs, quint8 command, qint64 announcedLength, qint64 bytes);
    // With this many bytes in, the answer is waited for further: a peer that stalls or
    // drips for a whole window is given up on at any time, and past the deadline only
    // an answer that keeps its pace goes on.
    bool answerMayGoOn(qint64 nowMs, qint64 bytes);
    // The next wait for bytes: up to the deadline, then one wait at a time, so that the
    // pace is judged again soon.
    qint64 nextWaitMs(qint64 nowMs, int waitMs) const;
    // A read phase that has waited this many times ends at a wait of its full length that
    // found nothing; a wait cut short to end at the deadline does not end it, as past the
    // deadline the answer's pace decides.
    bool phaseOver(int waits, qint64 waitedMs, int waitMs) const;

private:
    bool keptArchiveWillDo() const;

    const LinkTimings timings;
    int pollInterval = kNextTurnMs;
    // Since the last archive read ended (or the cycle began), and how long to wait
    // after it: a slow line reads the archive only when it can have changed, and
    // otherwise spends its time on the live state.
    std::optional<qint64> archiveGapFromMs;
    qint64 archiveGapMs = kArchiveEveryMs;
    bool archiveWanted = false;
    // The size of the archive kept on this PC, and the line's pace seen over the live
    // state, to tell what a read of it would cost here.
    qint64 keptArchiveBytes = 0;
    qint64 keptArchiveReadMs = -1;
    qint64 livePaceBytesPerSecond = 0;
    bool archiveReadSinceStart = false;
    std::optional<qint64> lastPollMs;
    std::optional<qint64> lastExchangeEndMs;
    // Since the request went out, and how long its answer may take in all.
    qint64 answerStartMs = 0;
    qint64 answerDeadline = 0;
    AnswerPace answerPace;
};
