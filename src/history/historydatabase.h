#pragma once

#include "health/floatday.h"
#include "history/eventreader.h"
#include "history/floatdayreader.h"
#include "history/historystore.h"
#include "history/minutewriter.h"
#include "history/seriesreader.h"
#include "history/historyevent.h"
#include "history/historyquantity.h"
#include "history/historyquery.h"
#include "history/minuterecord.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// One controller's history file: SQLite in WAL mode, its schema version in
// user_version, the minute records keyed by their minute and the journal of events.
// Minute records are never overwritten: a minute already there stays as it was.
// Each hour's minutes are also kept reduced to one row, rewritten with the transaction
// that changes them, so that a long period is read from whole hours.
// The readers serve the command line and the windows alike. Each job is its own class
// (the store, the minute writer, the event, series and float day readers); this one
// holds them together for the callers.
class HistoryDatabase
{
public:
    static constexpr int kSchemaVersion = HistoryStore::kSchemaVersion;
    static constexpr qint64 kMostFileBytes = HistoryStore::kMostFileBytes;
    static constexpr qint64 kMostSeriesSteps = SeriesReader::kMostSeriesSteps;
    using OpenResult = HistoryStore::OpenResult;

    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // Writable: creates the file and brings its schema up to date after checking it.
    OpenResult open(const QString &path, bool writable);
    void close();
    bool isOpen() const { return m_store.isOpen(); }
    QString path() const { return m_store.path(); }
    QString lastError() const { return m_store.lastError(); }
    // The last failure was the disk's or the folder's (full, read-only, I/O).
    bool lastErrorIsDisk() const;
    // Why the last open() did not open the file, in the operator's words; empty when it did.
    QString openProblem() const { return m_store.openProblem(); }
    // Why the last read could not read the file (a damaged page, a missing table), in
    // the operator's words; empty when it read, even when it found nothing.
    QString readProblem() const { return m_store.readProblem(); }

    bool begin();
    bool commit();
    void rollback();

    // False on a failure; a minute already stored is kept and counts as done.
    bool insertMinute(const MinuteRecord &record);
    // The new entry's id, 0 on a failure.
    qint64 insertEvent(const HistoryEvent &event);
    bool setMeta(const QString &key, const QString &value);
    QString meta(const QString &key) const;
    // Deletes minute records before the minute and events before the moment.
    bool prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs);

    QVector<HistoryEvent> events(const EventQuery &query) const;
    qint64 eventCount(const EventQuery &query) const;
    qint64 newestEventId() const;
    // Every kind the journal holds, in alphabetical order.
    QStringList eventKinds() const;
    // Records of the minutes from..to (both included), in time order.
    QVector<MinuteRecord> minutes(qint64 fromMinute, qint64 toMinute) const;
    qint64 minuteCount() const;
    // The plant days of float charge among the minutes from..to, oldest first: the
    // minutes in «содержание» with no test running and the mains present, grouped by
    // the day of the controller's clock (the PC's minute where that is unknown).
    QVector<FloatDay> floatDays(qint64 fromMinute, qint64 toMinute) const;
    // The quantity per step of stepSeconds from sinceSec, over the minutes up to untilSec.
    QVector<HistoryStep> series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                qint64 stepSeconds) const;
    // The same for several quantities at once, one list per quantity (empty for an
    // invalid one): each stored hour is read once for all of them.
    QVector<QVector<HistoryStep>> series(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                         qint64 untilSec, qint64 stepSeconds) const;
    // The runs of minutes from..to whose records say the mains failed, as first and last
    // minute of each run, oldest first.
    QVector<QPair<qint64, qint64>> mainsFailedRuns(qint64 fromMinute, qint64 toMinute) const;
    // The newest stored minute and event time; 0 when none.
    qint64 lastMinute() const;
    qint64 lastEventTime() const;
    // The oldest stored minute and event time; 0 when none.
    qint64 firstMinute() const;
    qint64 firstEventTime() const;
    // The newest stored minute not after the minute given; 0 when none.
    qint64 lastMinuteUpTo(qint64 minute) const;
    // The most blocks any stored minute holds.
    int blockCount() const;
    // The steps the last series walked, for the tests and the fuzzer that bound them.
    qint64 stepsWalked() const { return m_series.stepsWalked(); }

    // "ok", or the first problem PRAGMA integrity_check reports.
    QString integrityCheck() const;
    // The same without the indexes' cross-check: what every writable open runs.
    QString quickCheck() const;

private:
    HistoryStore m_store;
    MinuteWriter m_writer{m_store};
    EventReader m_events{m_store};
    SeriesReader m_series{m_store};
    FloatDayReader m_floatDays{m_store};
};
