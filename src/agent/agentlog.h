#pragma once

#include "agent/logpriority.h"

#include <QString>

// The agent's log: one line each on standard error, which the service's journal keeps.
// Lines that an outside party can repeat at will (a broker that is away, a client that
// misbehaves, a controller that keeps failing) go through limited() so that they cannot
// flood the journal. Safe to call from any thread.
class AgentLog
{
public:
    static void line(const QString &text, LogPriority::Level level = LogPriority::Info);

    // The first line of this kind at once; after that at most one a minute, which says
    // how many like it were held back.
    static void limited(const QString &kind, const QString &text,
                        LogPriority::Level level = LogPriority::Warning);

    // A text from outside as the log can show it: control characters, non-characters
    // and the like as \uXXXX, so that nothing unseen or misleading reaches the log.
    static QString escaped(const QString &text);

    // The pause between two lines of one kind.
    static constexpr qint64 kLimitedPauseMs = 60000;
};
