#pragma once

#include "health/floatday.h"
#include "history/historyevent.h"
#include "history/historyquantity.h"
#include "history/historyquery.h"
#include "history/minuterecord.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

// One controller's history file: SQLite in WAL mode, its schema version in
// user_version, the minute records keyed by their minute and the journal of events.
// Minute records are never overwritten: a minute already there stays as it was.
// Each hour's minutes are also kept reduced to one row, rewritten with the transaction
// that changes them, so that a long period is read from whole hours.
// The readers serve the command line and the windows alike.
class HistoryDatabase
{
public:
    static constexpr int kSchemaVersion = 2;
    // The largest history file opened: decades of minutes of hundreds of blocks.
    static constexpr qint64 kMostFileBytes = 16LL * 1024 * 1024 * 1024;
    // The most steps a series walks: a year of minutes.
    static constexpr qint64 kMostSeriesSteps = 366LL * 1440;

    enum class OpenResult {
        Opened,
        Missing,   // read-only open of a file that is not there
        Damaged,   // not a database, or its check fails
        Newer,     // written by a newer program: left as it is
        Failed     // could not be opened or created (folder, permissions, disk)
    };

    HistoryDatabase() = default;
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // Writable: creates the file and brings its schema up to date after checking it.
    OpenResult open(const QString &path, bool writable);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    QString lastError() const { return m_lastError; }
    // The last failure was the disk's or the folder's (full, read-only, I/O).
    bool lastErrorIsDisk() const;
    // Why the last open() did not open the file, in the operator's words; empty when it did.
    QString openProblem() const { return m_openProblem; }
    // Why the last read could not read the file (a damaged page, a missing table), in
    // the operator's words; empty when it read, even when it found nothing.
    QString readProblem() const { return m_readProblem; }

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
    qint64 stepsWalked() const { return m_stepsWalked; }

    // "ok", or the first problem PRAGMA integrity_check reports.
    QString integrityCheck() const;
    // The same without the indexes' cross-check: what every writable open runs.
    QString quickCheck() const;

private:
    bool filesAreRegular(const QString &path);
    OpenResult openFile(const QString &path, bool writable);
    QString problemOf(OpenResult result) const;
    OpenResult prepareSchema(bool writable);
    bool exec(const char *sql) const;
    QString check(const QString &pragma) const;
    bool migrate(int from);
    bool readMinutes(qint64 fromMinute, qint64 toMinute, QVector<MinuteRecord> *out) const;
    bool rebuildHours();
    bool refreshHour(qint64 hour);
    bool flushHours();
    bool hoursTableExists() const;
    QVector<HistoryStep> seriesFromMinutes(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                           qint64 stepSeconds, qint64 from, qint64 to) const;
    QVector<QVector<HistoryStep>> seriesFromHours(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                                  qint64 untilSec, qint64 stepSeconds, qint64 from, qint64 to) const;
    void noteError() const;
    // A reader starts with no problem and notes the one that stops it.
    void startRead() const;
    void noteReadError(const QString &why = QString()) const;
    bool finishRead(int rc) const;
    qint64 readInteger(const QString &sql, qint64 bound = 0, bool withBound = false) const;

    sqlite3 *m_db = nullptr;
    // Hours whose minutes this transaction changed: their rows are redone at commit.
    QSet<qint64> m_dirtyHours;
    bool m_hasHours = false;
    QString m_path;
    mutable QString m_lastError;
    mutable int m_lastCode = 0;
    mutable qint64 m_stepsWalked = 0;
    QString m_openProblem;
    mutable QString m_readProblem;
};
