/*
 * Gives the rest of the program a single object for the history and passes each call on to the
 * part that does the work: the store, the writer or one of the readers. Minutes are written
 * between begin() and commit() or rollback(). The writer gathers hours that the inserted minutes
 * change, so it has to be flushed or made to forget in step with the store's transactions and with
 * the opening of a file.
 */
#include "history/historydatabase.h"

HistoryDatabase::HistoryDatabase()
{
    // The store reaches the writer through this callback. It holds this object's address, so the
    // object must not be moved or copied while the store can call it.
    m_store.setHoursFiller([this] { return m_writer.rebuildHours(); });
}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

HistoryDatabase::OpenResult HistoryDatabase::open(const QString &path, bool writable)
{
    // The writer lets go of the former file before the store changes files, and forgets once more
    // afterwards, whether or not the opening succeeded, so it starts on the new file with nothing
    // carried over.
    m_writer.forget();
    m_writer.release();
    const OpenResult result = m_store.open(path, writable);
    m_writer.forget();
    return result;
}

void HistoryDatabase::close()
{
    // The writer comes first, while the store is still open. Commit beforehand whatever is to be
    // kept.
    m_writer.release();
    m_store.close();
}

bool HistoryDatabase::lastErrorIsDisk() const
{
    return m_store.lastErrorIsDisk();
}

bool HistoryDatabase::begin()
{
    return m_store.begin();
}

bool HistoryDatabase::commit()
{
    // The hours the transaction changed go with it.
    if (m_writer.flushHours() && m_store.commit())
        return true;
    // Reached when either step fails; if the flush fails, the store's commit is not even tried.
    // After false the transaction has been rolled back, so the caller must repeat the whole batch.
    rollback();
    return false;
}

void HistoryDatabase::rollback()
{
    // Without this, hours worked out from the withdrawn minutes could be written by a later
    // commit.
    m_writer.forget();
    m_store.rollback();
}

bool HistoryDatabase::insertMinute(const MinuteRecord &record)
{
    // Goes through the writer and not straight to the store, as events do, because a minute also
    // changes its hour.
    return m_writer.insertMinute(record);
}

qint64 HistoryDatabase::insertEvent(const HistoryEvent &event)
{
    return m_store.insertEvent(event);
}

bool HistoryDatabase::setMeta(const QString &key, const QString &value)
{
    return m_store.setMeta(key, value);
}

QString HistoryDatabase::meta(const QString &key) const
{
    return m_store.meta(key);
}

// The two limits differ in unit: minutes since 1970 for records, milliseconds for events.
bool HistoryDatabase::prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs)
{
    return m_writer.prune(recordsBeforeMinute, eventsBeforeMs);
}

QVector<HistoryEvent> HistoryDatabase::events(const EventQuery &query) const
{
    return m_events.events(query);
}

qint64 HistoryDatabase::eventCount(const EventQuery &query) const
{
    return m_events.eventCount(query);
}

qint64 HistoryDatabase::newestEventId() const
{
    return m_events.newestEventId();
}

QStringList HistoryDatabase::eventKinds() const
{
    return m_events.eventKinds();
}

QVector<MinuteRecord> HistoryDatabase::minutes(qint64 fromMinute, qint64 toMinute) const
{
    return m_store.minutes(fromMinute, toMinute);
}

qint64 HistoryDatabase::minuteCount() const
{
    return m_store.minuteCount();
}

QVector<FloatDay> HistoryDatabase::floatDays(qint64 fromMinute, qint64 toMinute) const
{
    return m_floatDays.floatDays(fromMinute, toMinute);
}

// Takes seconds, where minutes() and floatDays() take minutes: minute 29935335 is second
// 1796120100.
QVector<HistoryStep> HistoryDatabase::series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                             qint64 stepSeconds) const
{
    return m_series.series(quantity, sinceSec, untilSec, stepSeconds);
}

QVector<QVector<HistoryStep>> HistoryDatabase::series(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                                      qint64 untilSec, qint64 stepSeconds) const
{
    return m_series.series(quantities, sinceSec, untilSec, stepSeconds);
}

QVector<QPair<qint64, qint64>> HistoryDatabase::mainsFailedRuns(qint64 fromMinute, qint64 toMinute) const
{
    return m_store.mainsFailedRuns(fromMinute, toMinute);
}

qint64 HistoryDatabase::lastMinute() const
{
    return m_store.lastMinute();
}

qint64 HistoryDatabase::lastEventTime() const
{
    return m_store.lastEventTime();
}

qint64 HistoryDatabase::firstMinute() const
{
    return m_store.firstMinute();
}

qint64 HistoryDatabase::firstEventTime() const
{
    return m_store.firstEventTime();
}

qint64 HistoryDatabase::lastMinuteUpTo(qint64 minute) const
{
    return m_store.lastMinuteUpTo(minute);
}

int HistoryDatabase::blockCount() const
{
    return m_store.blockCount();
}

QString HistoryDatabase::integrityCheck() const
{
    return m_store.integrityCheck();
}

QString HistoryDatabase::quickCheck() const
{
    return m_store.quickCheck();
}
