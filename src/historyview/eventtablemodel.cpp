#include "historyview/eventtablemodel.h"

#include "history/historydatabase.h"
#include "historyview/eventkinds.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

}  // namespace

EventTableModel::EventTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void EventTableModel::setDatabase(const HistoryDatabase *database)
{
    m_database = database;
    setQuery(m_query, m_nothing);
}

void EventTableModel::setQuery(const EventQuery &query, bool matchesNothing)
{
    beginResetModel();
    m_query = query;
    m_query.newestFirst = true;
    m_nothing = matchesNothing;
    m_rows.clear();
    const bool readable = m_database && m_database->isOpen() && !m_nothing;
    m_total = readable ? m_database->eventCount(m_query) : 0;
    m_readProblem = readable ? m_database->readProblem() : QString();
    endResetModel();
    // The first screen comes with the reset, not after the view's first paint.
    if (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}

bool EventTableModel::selects(const HistoryEvent &event) const
{
    if (m_nothing)
        return false;
    if (event.timeUtcMs < m_query.sinceMs || event.timeUtcMs > m_query.untilMs)
        return false;
    if (!m_query.kinds.isEmpty() && !m_query.kinds.contains(event.kind))
        return false;
    // The same test as the database's.
    return m_query.text.isEmpty() || event.text.contains(m_query.text, Qt::CaseInsensitive);
}

void EventTableModel::addEvent(const HistoryEvent &event)
{
    if (!selects(event))
        return;
    // The entry is in the file too; the pages still to read start after the oldest row
    // held, which stays where it was.
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(event);
    ++m_total;
    endInsertRows();
}

int EventTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int EventTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool EventTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_rows.size() < m_total;
}

void EventTableModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The next page starts after the oldest row held, found by the index: no OFFSET,
    // which would read every row before it again.
    EventQuery page = m_query;
    if (!m_rows.isEmpty()) {
        page.afterTimeMs = m_rows.constLast().timeUtcMs;
        page.afterId = m_rows.constLast().id;
    }
    page.limit = kPageSize;
    const QVector<HistoryEvent> read = m_database->events(page);
    m_readProblem = m_database->readProblem();
    if (read.isEmpty()) {
        // Pruned or changed under us: what is held is all there is.
        m_total = m_rows.size();
        return;
    }
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + read.size() - 1);
    m_rows.reserve(m_rows.size() + read.size());
    for (const HistoryEvent &e : read)
        m_rows.append(e);
    endInsertRows();
}

QVariant EventTableModel::display(const HistoryEvent &event, int column) const
{
    switch (column) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(event.timeUtcMs).toString(kTimeFormat);
    case ControllerTimeColumn:
        return event.controllerTime ? QDateTime::fromSecsSinceEpoch(event.controllerTime).toString(kTimeFormat)
                                    : QStringLiteral("—");
    case KindColumn:
        return EventKinds::title(event.kind);
    case TextColumn:
        return event.text;
    default:
        break;
    }
    return QVariant();
}

QVariant EventTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const HistoryEvent &event = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return display(event, index.column());
    if (role == Qt::ToolTipRole && index.column() == TextColumn && !event.details.isEmpty())
        return event.text + QLatin1Char('\n')
               + QString::fromUtf8(QJsonDocument(event.details).toJson(QJsonDocument::Indented));
    return QVariant();
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case TimeColumn: return QStringLiteral("Время");
    case ControllerTimeColumn: return QStringLiteral("Время контроллера");
    case KindColumn: return QStringLiteral("Событие");
    case TextColumn: return QStringLiteral("Описание");
    default: break;
    }
    return QVariant();
}
