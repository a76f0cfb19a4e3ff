#pragma once

#include "history/minuterecord.h"

#include <QSet>

class HistoryStore;

// Writes a history file's minutes: a minute already stored is kept as it was, and each
// hour whose minutes a transaction changed has its row made again before the commit.
class MinuteWriter
{
public:
    explicit MinuteWriter(HistoryStore &store) : m_store(store) {}

    bool insertMinute(const MinuteRecord &record);
    bool prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs);
    // The hours this transaction changed made again; false on a failure.
    bool flushHours();
    // Every stored hour made again, as a file that gains the hour rows needs.
    bool rebuildHours();
    // The transaction was taken back: its hours need nothing.
    void forget() { m_dirtyHours.clear(); }

private:
    bool refreshHour(qint64 hour);

    HistoryStore &m_store;
    // Hours whose minutes this transaction changed: their rows are redone at commit.
    QSet<qint64> m_dirtyHours;
};
