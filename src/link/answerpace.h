#pragma once

#include <QtGlobal>

#include <deque>

// How fast an answer has been coming lately. A long answer that keeps a fair pace is
// the controller at the line's speed and is waited for, however long it takes; one
// that falls below the pace for a whole window is a stalled or dripping peer. Times are
// milliseconds of one steady clock; the pace is judged from the answer's header on, as
// the controller may think a while before it answers.
class AnswerPace
{
public:
    AnswerPace(qint64 leastBytesPerSecond, qint64 windowMs);

    // The answer's header has come; until then nothing is judged.
    void start(qint64 nowMs, qint64 bytes);
    void stop() { running = false; }
    // The answer holds this many bytes now.
    void note(qint64 nowMs, qint64 bytes);
    // The last window (all of the answer while it is younger) brought at least the pace.
    bool keepsPace(qint64 nowMs) const;
    // A whole window has gone by that brought less than the pace.
    bool broken(qint64 nowMs) const;

private:
    struct Sample
    {
        qint64 atMs;
        qint64 bytes;
    };

    qint64 bytesInWindow(qint64 nowMs) const;
    qint64 leastBytesOver(qint64 spanMs) const;

    const qint64 leastBytesPerSecond;
    const qint64 windowMs;
    std::deque<Sample> samples;
    qint64 lastBytes = 0;
    qint64 originMs = 0;
    bool running = false;
};
