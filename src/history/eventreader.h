#pragma once

#include "history/historyevent.h"
#include "history/historyquery.h"

#include <QStringList>
#include <QVector>

class HistoryStore;

// Reads a history file's journal: the entries a query selects, their count, the kinds.
class EventReader
{
public:
    explicit EventReader(const HistoryStore &store) : m_store(store) {}

    QVector<HistoryEvent> events(const EventQuery &query) const;
    qint64 eventCount(const EventQuery &query) const;
    // The id of the latest entry recorded; 0 when the journal is empty.
    qint64 newestEventId() const;
    QStringList eventKinds() const;

private:
    const HistoryStore &m_store;
};
