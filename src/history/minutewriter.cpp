/*
 * Stores polled minutes and keeps the hour rows in step with them. A newly stored minute marks its
 * hour in m_dirtyHours, pruning marks the hour its limit cuts, and flushHours makes each marked
 * row anew from the minutes on disk. With a transaction open the marks wait, so flushHours has to
 * run before the commit, or forget after a rollback; with none open the hours follow at once.
 */
#include "history/minutewriter.h"

#include "history/blockpacking.h"
#include "history/historyschema.h"
#include "history/historystatement.h"
#include "history/historystore.h"
#include "history/hoursummary.h"

#include <sqlite3.h>

bool MinuteWriter::flushHours()
{
    // The marks are copied and cleared first, so the member is empty whichever way the loop ends.
    const QSet<qint64> hours = m_dirtyHours;
    m_dirtyHours.clear();
    for (qint64 hour : hours) {
        if (!refreshHour(hour))
            return false;
    }
    return true;
}

// Recomputes the whole row rather than adjusting it, so repeating the call for an hour does no
// harm. Hour 10 is read from minutes 600 to 659.
bool MinuteWriter::refreshHour(qint64 hour)
{
    HourSummary summary(hour);
    QVector<MinuteRecord> records;
    if (!m_store.readMinutes(hour * 60, hour * 60 + 59, &records))
        return false;
    for (const MinuteRecord &r : records)
        summary.add(r);
    // No minutes are left in the hour: its row goes, and deleting a row that was never there also
    // counts as success.
    if (!summary.minutes()) {
        HistoryStatement gone(m_store.handle(), QStringLiteral("DELETE FROM hours WHERE hour = ?1"));
        if (gone.ok())
            gone.bind(1, hour);
        if (gone.ok() && gone.step() == SQLITE_DONE)
            return true;
        m_store.noteError();
        return false;
    }
    HistoryStatement s(m_store.handle(), QStringLiteral(
        "INSERT OR REPLACE INTO hours(hour, minutes, samples, v_min, v_sum, v_max, i_min, i_sum, i_max, "
        "t_min, t_sum, t_max, blocks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
    if (!s.ok()) {
        m_store.noteError();
        return false;
    }
    s.bind(1, hour);
    s.bind(2, summary.minutes());
    s.bind(3, summary.battery(0).samples);
    // The parameters run in threes, minimum, sum, maximum: part 0 fills ?4 to ?6 (voltage), part 1
    // ?7 to ?9 (current), part 2 ?10 to ?12 (temperature). Sums are stored instead of means, so
    // hours can be merged exactly.
    for (int q = 0; q < 3; ++q) {
        const HourSummary::Part &p = summary.battery(q);
        s.bind(4 + 3 * q, p.minimum);
        s.bind(5 + 3 * q, p.sum);
        s.bind(6 + 3 * q, p.maximum);
    }
    s.bindBlob(13, summary.packBlocks());
    if (s.step() == SQLITE_DONE)
        return true;
    m_store.noteError();
    return false;
}

bool MinuteWriter::rebuildHours()
{
    // SQLite's integer division drops the fraction towards zero, so minute -1 would land in hour
    // 0; hence only minutes from 0 on are divided here.
    HistoryStatement s(m_store.handle(), QStringLiteral("SELECT DISTINCT minute / 60 FROM minutes WHERE minute >= 0"));
    if (!s.ok()) {
        m_store.noteError();
        return false;
    }
    while (s.step() == SQLITE_ROW)
        m_dirtyHours.insert(s.integer(0));
    // Minutes before 1970 are no plant's: they go to their hour all the same.
    HistoryStatement early(m_store.handle(), QStringLiteral("SELECT DISTINCT minute FROM minutes WHERE minute < 0"));
    while (early.ok() && early.step() == SQLITE_ROW)
        m_dirtyHours.insert(HistorySchema::hourOf(early.integer(0)));
    return flushHours();
}

MinuteWriter::MinuteWriter(HistoryStore &store) : m_store(store) {}

// Defined here, where HistoryStatement is a complete type, as the unique_ptr needs to delete it.
MinuteWriter::~MinuteWriter() = default;

void MinuteWriter::release()
{
    // SQLite does not fully close a connection that still has prepared statements, so this comes
    // before the close.
    m_insert.reset();
    m_insertFile = nullptr;
}

bool MinuteWriter::insertMinute(const MinuteRecord &r)
{
    // A prepared statement belongs to one connection; another handle means preparing it again.
    if (!m_insert || m_insertFile != m_store.handle()) {
        m_insert = std::make_unique<HistoryStatement>(m_store.handle(), QStringLiteral(
            "INSERT OR IGNORE INTO minutes(minute, controller_time, samples, v_min, v_mean, v_max, i_min, i_mean, "
            "i_max, t_mean, mode, test_status, flags, block_vdown, blocks) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"));
        // After a failed preparation this stays null, so the next call tries again.
        m_insertFile = m_insert->ok() ? m_store.handle() : nullptr;
    }
    if (!m_insert->ok()) {
        m_store.noteError();
        return false;
    }
    HistoryStatement &s = *m_insert;
    const qint64 values[] = {r.minute, r.controllerTime, r.samples, r.voltageMin, r.voltageMean, r.voltageMax,
                             r.currentMin, r.currentMean, r.currentMax, r.temperature, r.mode, r.testStatus,
                             (r.mainsFailed ? HistorySchema::MainsFailedFlag : 0) | (r.contactor ? HistorySchema::ContactorFlag : 0)};
    for (int i = 0; i < 13; ++i)
        s.bind(i + 1, values[i]);
    // An unknown deviation (-1) is stored as NULL, while 0 is kept as a value.
    if (r.blockVdown >= 0)
        s.bind(14, qint64(r.blockVdown));
    else
        s.bindNull(14);
    s.bindBlob(15, BlockPacking::pack(r.blockVoltages, r.blockTemperatures));
    const bool stored = s.step() == SQLITE_DONE;
    if (!stored)
        m_store.noteError();
    s.reset();
    if (!stored)
        return false;
    // No row changed means the minute was already stored and the insert ignored: a success that
    // leaves its hour alone.
    if (!sqlite3_changes(m_store.handle()))
        return true;
    m_dirtyHours.insert(HistorySchema::hourOf(r.minute));
    // Outside a transaction the minute is already on disk: its hour follows at once.
    return !sqlite3_get_autocommit(m_store.handle()) || flushHours();
}

// Both limits are exclusive: a record or event exactly at its limit stays.
bool MinuteWriter::prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs)
{
    HistoryStatement minutes(m_store.handle(), QStringLiteral("DELETE FROM minutes WHERE minute < ?1"));
    HistoryStatement events(m_store.handle(), QStringLiteral("DELETE FROM events WHERE time_utc < ?1"));
    if (!minutes.ok() || !events.ok()) {
        m_store.noteError();
        return false;
    }
    minutes.bind(1, recordsBeforeMinute);
    events.bind(1, eventsBeforeMs);
    if (minutes.step() != SQLITE_DONE || events.step() != SQLITE_DONE) {
        m_store.noteError();
        return false;
    }
    if (!m_store.hasHours())
        return true;
    // Whole hours before the limit go; the hour it cuts is made again from what is left.
    const qint64 firstKept = HistorySchema::hourOf(recordsBeforeMinute);
    HistoryStatement hours(m_store.handle(), QStringLiteral("DELETE FROM hours WHERE hour < ?1"));
    if (!hours.ok()) {
        m_store.noteError();
        return false;
    }
    hours.bind(1, firstKept);
    if (hours.step() != SQLITE_DONE) {
        m_store.noteError();
        return false;
    }
    // With a limit of minute 630, hours before 10 are gone and hour 10 is made again from minutes
    // 630 to 659; if none remain, refreshHour deletes its row.
    m_dirtyHours.insert(firstKept);
    return !sqlite3_get_autocommit(m_store.handle()) || flushHours();
}
