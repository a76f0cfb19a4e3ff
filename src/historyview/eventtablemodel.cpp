/*
 * Serves journal entries to a table view in two parts: fresh entries held in memory at the top,
 * and stored ones below, read from the database by page. setQuery() fixes the newest id and the
 * count of stored entries, so page numbers keep their meaning while new entries arrive. From then
 * on data() asks event() for a row, event() asks page(), and page() reads from the database if the
 * page is not held. The reading methods are const, so the pages, their order of use and the last
 * read problem are mutable.
 */
#include "historyview/eventtablemodel.h"

#include "history/historydatabase.h"
#include "historyview/eventkinds.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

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
    // Runs the remembered query again, so the query and the database can be set in either order.
    // Rows read from the previous database are dropped by the reset.
    setQuery(m_query, m_nothing);
}

void EventTableModel::setQuery(const EventQuery &query, bool matchesNothing)
{
    beginResetModel();
    m_query = query;
    // Forced whatever the caller asked for: the page arithmetic and the insertion of new entries
    // at row 0 both depend on this order.
    m_query.newestFirst = true;
    m_nothing = matchesNothing;
    m_fresh.clear();
    m_pages.clear();
    m_pageUse.clear();
    const bool readable = m_database && m_database->isOpen() && !m_nothing;
    // Taken before the count, and stored() limits the count to it. An entry with a higher id is
    // therefore not counted here and can come in through addEvent() without appearing twice.
    m_upToId = readable ? m_database->newestEventId() : 0;
    m_stored = readable && m_upToId > 0 ? m_database->eventCount(stored()) : 0;
    m_readProblem = readable ? m_database->readProblem() : QString();
    endResetModel();
    // The first screen is read with the reset, so that a file that cannot be read says
    // so at once, not after the view's first paint.
    if (m_stored > 0 && m_readProblem.isEmpty())
        page(0);
}

EventQuery EventTableModel::stored() const
{
    EventQuery query = m_query;
    query.upToId = m_upToId;
    return query;
}

bool EventTableModel::selects(const HistoryEvent &event) const
{
    if (m_nothing)
        return false;
    // Both ends of the period are included.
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
    // The entry is in the file too, past the id the pages stop at, so they stay as read.
    beginInsertRows(QModelIndex(), 0, 0);
    // Every stored row moves down by one in the table, but its page and its place in the page stay
    // the same, because event() subtracts the size of m_fresh.
    m_fresh.prepend(event);
    endInsertRows();
}

int EventTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, hence 0 under a valid parent. The total is 64-bit and is capped
    // at what the view's int can hold.
    return parent.isValid() ? 0 : int(qMin<qint64>(total(), std::numeric_limits<int>::max()));
}

int EventTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int EventTableModel::heldRows() const
{
    int held = m_fresh.size();
    for (const QVector<HistoryEvent> &rows : m_pages)
        held += rows.size();
    return held;
}

// The reference points into m_fresh or into a held page. Use it before the next call that may read
// a page or change the rows, since either can remove what it points to.
const HistoryEvent &EventTableModel::event(int row) const
{
    static const HistoryEvent kNone;
    if (row < m_fresh.size())
        return m_fresh.at(row);
    // With 3 fresh entries, row 1003 is stored entry 1000: page 2, place 200 in it.
    const qint64 stored = row - m_fresh.size();
    const QVector<HistoryEvent> &rows = page(stored / kPageSize);
    const int inPage = int(stored % kPageSize);
    return inPage < rows.size() ? rows.at(inPage) : kNone;
}

const QVector<HistoryEvent> &EventTableModel::page(qint64 number) const
{
    const auto held = m_pages.constFind(number);
    if (held != m_pages.constEnd()) {
        // Moves the page to the end of the list, so that the front is the page unused for longest.
        m_pageUse.removeOne(number);
        m_pageUse.append(number);
        return held.value();
    }
    // An empty result is kept too, so a page that could not be read is not requested again at each
    // paint, only after it has been dropped or the model reset.
    keep(number, readPage(number));
    return m_pages[number];
}

void EventTableModel::keep(qint64 number, const QVector<HistoryEvent> &rows) const
{
    // Makes room before inserting, so no more than kHeldPages are held. Called only for a page not
    // yet held, which keeps each number in m_pageUse once.
    while (m_pageUse.size() >= kHeldPages)
        m_pages.remove(m_pageUse.takeFirst());
    m_pages.insert(number, rows);
    m_pageUse.append(number);
}

// A page next to one held starts after its last row (or ends before its first), found by
// the index; any other is counted from the nearer end of the journal, so that no read
// walks more than half of it.
QVector<HistoryEvent> EventTableModel::readPage(qint64 number) const
{
    if (!m_database || !m_database->isOpen())
        return {};
    const qint64 first = number * kPageSize;
    // With 1000 stored entries page 2 starts at 800 and gets 200 rows; page 3 would start at 1200,
    // and the bound turns -200 into 0.
    const int count = int(qBound<qint64>(0, m_stored - first, kPageSize));
    if (count == 0)
        return {};
    EventQuery query = stored();
    query.limit = count;
    const auto newer = m_pages.constFind(number - 1);
    const auto older = m_pages.constFind(number + 1);
    QVector<HistoryEvent> rows;
    if (newer != m_pages.constEnd() && !newer->isEmpty()) {
        // The id goes with the time because entries can share a millisecond.
        query.afterTimeMs = newer->constLast().timeUtcMs;
        query.afterId = newer->constLast().id;
        rows = m_database->events(query);
    } else if (older != m_pages.constEnd() && !older->isEmpty()) {
        // Read in rising order, so that the limit takes the rows next to the held page and not the
        // newest ones of the journal.
        query.afterTimeMs = older->constFirst().timeUtcMs;
        query.afterId = older->constFirst().id;
        rows = readOldestFirst(query);
    } else if (first <= m_stored - first - count) {
        query.offset = first;
        rows = m_database->events(query);
    } else {
        // For 1000 entries, page 1 has 400 before it and 200 after it, so it is read from the old
        // end with offset 200.
        query.offset = m_stored - first - count;
        rows = readOldestFirst(query);
    }
    m_readProblem = m_database->readProblem();
    return rows;
}

QVector<HistoryEvent> EventTableModel::readOldestFirst(EventQuery query) const
{
    // The query is a copy, so the caller's order is untouched. The rows are turned round
    // afterwards, as pages are held newest first.
    query.newestFirst = false;
    QVector<HistoryEvent> rows = m_database->events(query);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QVariant EventTableModel::display(const HistoryEvent &event, int column) const
{
    switch (column) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(event.timeUtcMs).toString(kTimeFormat);
    case ControllerTimeColumn:
        // Controller time is in seconds, unlike the entry's own milliseconds; 0 means there is
        // none and shows a dash.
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
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const HistoryEvent &event = this->event(index.row());
    // Id 0 in a stored row is taken as the empty entry event() returns when the page lacks it, and
    // the row stays blank. Fresh entries are shown even with id 0.
    if (event.id == 0 && index.row() >= m_fresh.size())
        return QVariant();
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
