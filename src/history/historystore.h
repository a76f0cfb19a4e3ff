#pragma once

#include "history/minuterecord.h"
#include "history/historyevent.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

struct sqlite3;

// One controller's history file as a store: SQLite in WAL mode, its schema version in
// user_version, opened or made and brought up to date, its transactions, its meta
// entries and the small reads of its ends. The minute writer and the readers work on it.
class HistoryStore
{
public:
    static constexpr int kSchemaVersion = 2;
    // The largest history file opened: decades of minutes of hundreds of blocks.
    static constexpr qint64 kMostFileBytes = 16LL * 1024 * 1024 * 1024;

    enum class OpenResult {
        Opened,
        Missing,   // read-only open of a file that is not there
        Damaged,   // not a database, or its check fails
        Newer,     // written by a newer program: left as it is
        Failed     // could not be opened or created (folder, permissions, disk)
    };

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // What makes the hour rows of a file whose schema gains them.
    void setHoursFiller(std::function<bool()> fill) { m_fillHours = std::move(fill); }

    OpenResult open(const QString &path, bool writable);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    QString path() const { return m_path; }
    QString lastError() const { return m_lastError; }
    bool lastErrorIsDisk() const;
    QString openProblem() const { return m_openProblem; }
    QString readProblem() const { return m_readProblem; }
    bool hasHours() const { return m_hasHours; }

    bool begin();
    bool commit();
    void rollback();

    qint64 insertEvent(const HistoryEvent &event);
    bool setMeta(const QString &key, const QString &value);
    QString meta(const QString &key) const;

    QVector<MinuteRecord> minutes(qint64 fromMinute, qint64 toMinute) const;
    // The minutes from..to into *out; false, with the error noted, when the read failed.
    bool readMinutes(qint64 fromMinute, qint64 toMinute, QVector<MinuteRecord> *out) const;
    qint64 minuteCount() const;
    QVector<QPair<qint64, qint64>> mainsFailedRuns(qint64 fromMinute, qint64 toMinute) const;
    qint64 lastMinute() const;
    qint64 lastEventTime() const;
    qint64 firstMinute() const;
    qint64 firstEventTime() const;
    qint64 lastMinuteUpTo(qint64 minute) const;
    int blockCount() const;

    QString integrityCheck() const;
    QString quickCheck() const;

    // The error of the last call into SQLite, kept for lastError().
    void noteError() const;
    // A reader starts with no problem and notes the one that stops it.
    void startRead() const;
    void noteReadError(const QString &why = QString()) const;
    bool finishRead(int rc) const;

private:
    bool filesAreRegular(const QString &path);
    OpenResult openFile(const QString &path, bool writable);
    QString problemOf(OpenResult result) const;
    OpenResult prepareSchema(bool writable);
    bool exec(const char *sql) const;
    QString check(const QString &pragma) const;
    bool migrate(int from);
    bool hoursTableExists() const;
    qint64 readInteger(const QString &sql, qint64 bound = 0, bool withBound = false) const;

    sqlite3 *m_db = nullptr;
    std::function<bool()> m_fillHours;
    bool m_hasHours = false;
    QString m_path;
    mutable QString m_lastError;
    mutable int m_lastCode = 0;
    QString m_openProblem;
    mutable QString m_readProblem;
};
