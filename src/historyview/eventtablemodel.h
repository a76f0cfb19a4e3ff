#pragma once

#include "history/historyevent.h"
#include "history/historyquery.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVector>

class HistoryDatabase;

// The journal's entries that a query selects, newest first. The table has a row for
// every entry from the start, and reads each page of them from the database only when
// the view shows it, from the neighbouring page held or from the nearer end of the
// journal, keeping a few dozen pages: the last of two hundred thousand entries is a
// scroll away, not a read of all the others. Entries recorded while the window is open
// come in at the top.
class EventTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, ControllerTimeColumn, KindColumn, TextColumn, ColumnCount };
    static constexpr int kPageSize = 400;
    // Pages held in memory at most; the least recently shown goes first.
    static constexpr int kHeldPages = 50;

    explicit EventTableModel(QObject *parent = nullptr);

    // The database stays the caller's; null shows nothing.
    void setDatabase(const HistoryDatabase *database);
    // Reads the count and the first page again. A query that can match nothing is
    // given with matchesNothing (an empty set of kinds means any kind).
    void setQuery(const EventQuery &query, bool matchesNothing = false);
    const EventQuery &query() const { return m_query; }
    // How many entries the query selects, read or not yet.
    qint64 total() const { return m_fresh.size() + m_stored; }
    // Why the last read of the file failed, in the operator's words; empty when it read.
    QString readProblem() const { return m_readProblem; }
    // The entry of a row, read with its page if need be; an empty one when the file no
    // longer holds it.
    const HistoryEvent &event(int row) const;
    // How many entries are held in memory now.
    int heldRows() const;

    // An entry just recorded: shown at the top when the query selects it.
    void addEvent(const HistoryEvent &event);
    bool selects(const HistoryEvent &event) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant display(const HistoryEvent &event, int column) const;
    // The query over the entries stored when it was read.
    EventQuery stored() const;
    const QVector<HistoryEvent> &page(qint64 number) const;
    QVector<HistoryEvent> readPage(qint64 number) const;
    QVector<HistoryEvent> readOldestFirst(EventQuery query) const;
    void keep(qint64 number, const QVector<HistoryEvent> &rows) const;

    const HistoryDatabase *m_database = nullptr;
    EventQuery m_query;
    bool m_nothing = false;
    // The entries stored when the query was read (ids up to m_upToId), paged newest
    // first, and those recorded since, above them.
    qint64 m_stored = 0;
    qint64 m_upToId = 0;
    QVector<HistoryEvent> m_fresh;
    mutable QString m_readProblem;
    mutable QHash<qint64, QVector<HistoryEvent>> m_pages;
    mutable QList<qint64> m_pageUse;
};
