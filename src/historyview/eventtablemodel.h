#pragma once

#include "history/historyevent.h"
#include "history/historyquery.h"

#include <QAbstractTableModel>
#include <QVector>

class HistoryDatabase;

// The journal's entries that a query selects, newest first, read from the database a
// page at a time as the view scrolls: a hundred thousand entries open with one page
// and a count. Entries recorded while the window is open come in at the top.
class EventTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, ControllerTimeColumn, KindColumn, TextColumn, ColumnCount };
    static constexpr int kPageSize = 400;

    explicit EventTableModel(QObject *parent = nullptr);

    // The database stays the caller's; null shows nothing.
    void setDatabase(const HistoryDatabase *database);
    // Reads the count and the first page again. A query that can match nothing is
    // given with matchesNothing (an empty set of kinds means any kind).
    void setQuery(const EventQuery &query, bool matchesNothing = false);
    const EventQuery &query() const { return m_query; }
    // How many entries the query selects, read or not yet.
    qint64 total() const { return m_total; }
    // Why the last read of the file failed, in the operator's words; empty when it read.
    QString readProblem() const { return m_readProblem; }
    const HistoryEvent &event(int row) const { return m_rows.at(row); }

    // An entry just recorded: shown at the top when the query selects it.
    void addEvent(const HistoryEvent &event);
    bool selects(const HistoryEvent &event) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    QVariant display(const HistoryEvent &event, int column) const;

    const HistoryDatabase *m_database = nullptr;
    EventQuery m_query;
    bool m_nothing = false;
    qint64 m_total = 0;
    QString m_readProblem;
    QVector<HistoryEvent> m_rows;
};
