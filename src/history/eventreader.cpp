/*
 * Reads the events table through the store's SQLite handle. Each method opens with startRead and
 * tells the store of a failure, through noteReadError or by handing the last step code to
 * finishRead. eventWhere and bindEventQuery are a pair that must change together: one writes
 * numbered parameters, the other fills them under the same tests. A failed read returns an empty
 * list or 0, just as an empty journal does, so only the store can tell the two apart.
 */
#include "history/eventreader.h"

#include "history/historystatement.h"
#include "history/historystore.h"

#include <QJsonDocument>
#include <QStringList>

#include <sqlite3.h>

namespace {

// Numbers are fixed by role: 1 and 2 the time range, both ends included, 3 the text, 4 onwards the
// kinds, 500 to 502 the paging. Two kinds give "?4,?5"; up to 496 fit before they would run into
// 500.
QString eventWhere(const EventQuery &query)
{
    QString where = QStringLiteral(" WHERE time_utc >= ?1 AND time_utc <= ?2");
    if (!query.kinds.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < query.kinds.size(); ++i)
            marks << QStringLiteral("?%1").arg(i + 4);
        where += QStringLiteral(" AND kind IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    // text_contains is not built into SQLite, so the connection must have it registered or the
    // statement cannot be prepared.
    if (!query.text.isEmpty())
        where += QStringLiteral(" AND text_contains(text, ?3)");
    // Keeps entries recorded after that id out of a listing read in pages.
    if (query.upToId > 0)
        where += QStringLiteral(" AND id <= ?502");
    // Continues after the last entry of a page; the id decides between equal times. Newest first
    // after time 1000, id 7, entry 6 of time 1000 still comes and entry 8 does not. The direction
    // must match the ORDER BY in events.
    if (query.afterId > 0)
        where += query.newestFirst ? QStringLiteral(" AND (time_utc < ?500 OR (time_utc = ?500 AND id < ?501))")
                                   : QStringLiteral(" AND (time_utc > ?500 OR (time_utc = ?500 AND id > ?501))");
    return where;
}

void bindEventQuery(HistoryStatement &s, const EventQuery &query)
{
    s.bind(1, query.sinceMs);
    s.bind(2, query.untilMs);
    s.bind(3, query.text);
    for (int i = 0; i < query.kinds.size(); ++i)
        s.bind(i + 4, query.kinds.at(i));
    if (query.afterId > 0) {
        s.bind(500, query.afterTimeMs);
        s.bind(501, query.afterId);
    }
    if (query.upToId > 0)
        s.bind(502, query.upToId);
}

}  // namespace

QVector<HistoryEvent> EventReader::events(const EventQuery &query) const
{
    m_store.startRead();
    QVector<HistoryEvent> result;
    const QString order = query.newestFirst ? QStringLiteral(" ORDER BY time_utc DESC, id DESC")
                                            : QStringLiteral(" ORDER BY time_utc, id");
    // The arg calls fill only the last literal, so the conditions before it are left untouched.
    HistoryStatement s(m_store.handle(), QStringLiteral("SELECT id, time_utc, controller_time, kind, text, details FROM events")
                          + eventWhere(query) + order + QStringLiteral(" LIMIT %1 OFFSET %2")
                          .arg(query.limit).arg(qMax<qint64>(0, query.offset)));
    if (!s.ok()) {
        m_store.noteReadError();
        return result;
    }
    bindEventQuery(s, query);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        HistoryEvent e;
        e.id = s.integer(0);
        e.timeUtcMs = s.integer(1);
        e.controllerTime = s.integer(2);
        e.kind = s.text(3);
        e.text = s.text(4);
        // Details that are not valid JSON give an empty object, and the entry is still returned.
        e.details = QJsonDocument::fromJson(s.text(5).toUtf8()).object();
        result.append(e);
    }
    // All or nothing: rows read before an error are dropped.
    return m_store.finishRead(rc) ? result : QVector<HistoryEvent>();
}

qint64 EventReader::eventCount(const EventQuery &query) const
{
    // Limit and offset play no part here, but the paging bounds do, so a query with afterId set
    // counts only what is left after it.
    m_store.startRead();
    HistoryStatement s(m_store.handle(), QStringLiteral("SELECT COUNT(*) FROM events") + eventWhere(query));
    if (!s.ok()) {
        m_store.noteReadError();
        return 0;
    }
    bindEventQuery(s, query);
    if (s.step() == SQLITE_ROW)
        return s.integer(0);
    m_store.noteReadError();
    return 0;
}

qint64 EventReader::newestEventId() const
{
    m_store.startRead();
    // MAX over an empty table is NULL, which COALESCE turns into 0.
    HistoryStatement s(m_store.handle(), QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM events"));
    if (!s.ok()) {
        m_store.noteReadError();
        return 0;
    }
    if (s.step() == SQLITE_ROW)
        return s.integer(0);
    m_store.noteReadError();
    return 0;
}

QStringList EventReader::eventKinds() const
{
    m_store.startRead();
    QStringList result;
    HistoryStatement s(m_store.handle(), QStringLiteral("SELECT DISTINCT kind FROM events ORDER BY kind"));
    if (!s.ok()) {
        m_store.noteReadError();
        return result;
    }
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        result << s.text(0);
    return m_store.finishRead(rc) ? result : QStringList();
}
