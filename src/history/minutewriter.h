#pragma once

#include "history/minuterecord.h"

#include <QSet>

#include <memory>

class HistoryStatement;
class HistoryStore;
struct sqlite3;

// Writes a history file's minutes: a minute already stored is kept as it was, and each
// hour whose minutes a transaction changed has its row made again before the commit.
class MinuteWriter
{
public:
    explicit MinuteWriter(HistoryStore &store);
    ~MinuteWriter();

    bool insertMinute(const MinuteRecord &record);
    bool prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs);
    // The hours this transaction changed made again; false on a failure.
    bool flushHours();
    // Every stored hour made again, as a file that gains the hour rows needs.
    bool rebuildHours();
    // The transaction was taken back: its hours need nothing.
    void forget() { m_dirtyHours.clear(); }
    // The file is about to close: the statement kept for it goes.
    void release();

private:
    bool refreshHour(qint64 hour);

    HistoryStore &m_store;
    // Hours whose minutes this transaction changed: their rows are redone at commit.
    QSet<qint64> m_dirtyHours;
    // The insert, prepared once per file: an import of millions of minutes would
    // otherwise spend most of its time compiling the same statement.
    std::unique_ptr<HistoryStatement> m_insert;
    sqlite3 *m_insertFile = nullptr;
};
