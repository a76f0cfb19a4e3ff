#include "history/historydatabase.h"

#include "history/plausibletime.h"
#include "history/regularfile.h"

#include "history/blockpacking.h"
#include "history/hoursummary.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <map>

namespace {

const int kBusyTimeoutMs = 10000;

// One prepared statement, finalized when it goes out of scope.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const QString &v)
    {
        const QByteArray text = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, text.constData(), text.size(), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(m_stmt, i, v.constData(), v.size(), SQLITE_TRANSIENT);
    }
    void bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    int step() { return sqlite3_step(m_stmt); }
    void reset() { sqlite3_reset(m_stmt); }
    qint64 integer(int c) const { return sqlite3_column_int64(m_stmt, c); }
    double real(int c) const { return sqlite3_column_double(m_stmt, c); }
    bool isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
    QString text(int c) const
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
        return QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, c));
    }
    QByteArray blob(int c) const
    {
        const auto *b = static_cast<const char *>(sqlite3_column_blob(m_stmt, c));
        return QByteArray(b, sqlite3_column_bytes(m_stmt, c));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// block_value(blocks, index, which): one block's voltage (which 0) or temperature (1)
// straight from the packed blob, NULL when the minute has no such block.
void blockValueFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
        sqlite3_result_null(context);
        return;
    }
    const auto *data = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    qint32 result = 0;
    if (BlockPacking::value(data, size, sqlite3_value_int(argv[1]), sqlite3_value_int(argv[2]), &result))
        sqlite3_result_int(context, result);
    else
        sqlite3_result_null(context);
}

// block_count(blocks): how many blocks a minute's packed blob holds; NULL when it is not
// one of ours.
void blockCountFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *data = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    int pos = 0;
    quint64 count = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB && BlockPacking::getVarint(data, size, &pos, &count)
        && count <= quint64(size))
        sqlite3_result_int64(context, qint64(count));
    else
        sqlite3_result_null(context);
}

// text_contains(text, piece): whether the text holds the piece, letters of any case
// alike (SQLite's own functions fold only Latin letters; the journal is Russian).
void textContainsFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int textBytes = sqlite3_value_bytes(argv[0]);
    const auto *piece = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int pieceBytes = sqlite3_value_bytes(argv[1]);
    if (!text || !piece) {
        sqlite3_result_int(context, 0);
        return;
    }
    const bool holds = QString::fromUtf8(text, textBytes).contains(QString::fromUtf8(piece, pieceBytes),
                                                                    Qt::CaseInsensitive);
    sqlite3_result_int(context, holds ? 1 : 0);
}

const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS minutes(
  minute INTEGER PRIMARY KEY,
  controller_time INTEGER NOT NULL,
  samples INTEGER NOT NULL,
  v_min INTEGER NOT NULL, v_mean INTEGER NOT NULL, v_max INTEGER NOT NULL,
  i_min INTEGER NOT NULL, i_mean INTEGER NOT NULL, i_max INTEGER NOT NULL,
  t_mean INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  test_status INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  block_vdown INTEGER,
  blocks BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY,
  time_utc INTEGER NOT NULL,
  controller_time INTEGER NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  details TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS events_by_time ON events(time_utc, id);
CREATE INDEX IF NOT EXISTS events_by_kind ON events(kind, time_utc);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

// Each hour's minutes reduced (see HourSummary): the battery's quantities as columns,
// the blocks as one blob, empty when the hour's minutes disagree on the block count.
const char *const kHoursSchema = R"(
CREATE TABLE IF NOT EXISTS hours(
  hour INTEGER PRIMARY KEY,
  minutes INTEGER NOT NULL,
  samples INTEGER NOT NULL,
  v_min INTEGER NOT NULL, v_sum INTEGER NOT NULL, v_max INTEGER NOT NULL,
  i_min INTEGER NOT NULL, i_sum INTEGER NOT NULL, i_max INTEGER NOT NULL,
  t_min INTEGER NOT NULL, t_sum INTEGER NOT NULL, t_max INTEGER NOT NULL,
  blocks BLOB NOT NULL);
)";

// Steps shorter than this read their minutes: the hours would be mostly cut at the
// steps' edges and save nothing.
const qint64 kHourlyStepSeconds = 3600;

qint64 hourOf(qint64 minute)
{
    return minute >= 0 ? minute / 60 : -((-minute + 59) / 60);
}

enum MinuteFlag { MainsFailedFlag = 1, ContactorFlag = 2 };

const int kFloatMode = 2;
const int kTestRunning = 2;
const int kMostBlocks = 4096;

// Sums the minutes of float into their plant days. The local day of a moment is looked
// up only when the moment leaves the day before: a year of minutes costs a few hundred
// calendar look-ups, not half a million.
class FloatDayGatherer
{
public:
    void add(qint64 secs, qint32 vdown, const qint32 *volts, int count)
    {
        int present = 0;
        qint64 sum = 0;
        for (int b = 0; b < count; ++b) {
            // A block read as 0 gave no reading: it neither moves the mean nor deviates.
            if (volts[b] != 0) {
                sum += volts[b];
                ++present;
            }
        }
        if (present < 2)
            return;
        FloatDay &day = dayOf(secs);
        const double mean = double(sum) / present;
        if (day.deviationsMv.size() < count) {
            day.deviationsMv.resize(count);
            day.counts.resize(count);
        }
        for (int b = 0; b < count; ++b) {
            if (volts[b] != 0) {
                day.deviationsMv[b] += volts[b] - mean;
                ++day.counts[b];
            }
        }
        ++day.minutes;
        if (vdown >= 0)
            day.blockVdown = vdown;
    }

    QVector<FloatDay> finish()
    {
        QVector<FloatDay> days;
        for (auto &entry : m_days) {
            FloatDay &day = entry.second;
            for (int b = 0; b < day.counts.size(); ++b)
                if (day.counts.at(b) > 0)
                    day.deviationsMv[b] /= day.counts.at(b);
            days.append(day);
        }
        return days;
    }

private:
    FloatDay &dayOf(qint64 secs)
    {
        if (!m_current || secs < m_dayStart || secs >= m_dayEnd) {
            const QDate date = QDateTime::fromSecsSinceEpoch(secs).date();
            m_dayStart = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
            m_dayEnd = QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
            m_current = &m_days[date.toJulianDay()];
            m_current->day = date;
        }
        return *m_current;
    }

    std::map<qint64, FloatDay> m_days;
    FloatDay *m_current = nullptr;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
};

QString eventWhere(const EventQuery &query)
{
    QString where = QStringLiteral(" WHERE time_utc >= ?1 AND time_utc <= ?2");
    if (!query.kinds.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < query.kinds.size(); ++i)
            marks << QStringLiteral("?%1").arg(i + 4);
        where += QStringLiteral(" AND kind IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (!query.text.isEmpty())
        where += QStringLiteral(" AND text_contains(text, ?3)");
    if (query.afterId > 0)
        where += query.newestFirst ? QStringLiteral(" AND (time_utc < ?500 OR (time_utc = ?500 AND id < ?501))")
                                   : QStringLiteral(" AND (time_utc > ?500 OR (time_utc = ?500 AND id > ?501))");
    return where;
}

void bindEventQuery(Statement &s, const EventQuery &query)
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
}

}  // namespace

HistoryDatabase::~HistoryDatabase()
{
    close();
}

void HistoryDatabase::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void HistoryDatabase::noteError() const
{
    m_lastCode = m_db ? sqlite3_errcode(m_db) : SQLITE_CANTOPEN;
    m_lastError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("unable to open database file");
}

void HistoryDatabase::startRead() const
{
    m_readProblem.clear();
}

void HistoryDatabase::noteReadError(const QString &why) const
{
    // A closed file has nothing to read: no problem of the file's.
    if (!m_db)
        return;
    noteError();
    if (!why.isEmpty())
        m_lastError = why;
    if (m_readProblem.isEmpty())
        m_readProblem = QStringLiteral("Файл истории %1 не читается: он повреждён или изменён другой программой (%2).")
                            .arg(QDir::toNativeSeparators(m_path), m_lastError);
}

bool HistoryDatabase::finishRead(int rc) const
{
    if (rc == SQLITE_DONE)
        return true;
    noteReadError();
    return false;
}

qint64 HistoryDatabase::readInteger(const QString &sql, qint64 bound, bool withBound) const
{
    startRead();
    Statement s(m_db, sql);
    if (!s.ok()) {
        noteReadError();
        return 0;
    }
    if (withBound)
        s.bind(1, bound);
    if (s.step() != SQLITE_ROW) {
        noteReadError();
        return 0;
    }
    return s.integer(0);
}

bool HistoryDatabase::lastErrorIsDisk() const
{
    const int primary = m_lastCode & 0xFF;
    return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR
           || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_BUSY;
}

bool HistoryDatabase::exec(const char *sql) const
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    noteError();
    return false;
}

bool HistoryDatabase::filesAreRegular(const QString &path)
{
    // SQLite would open a FIFO or a device as it opens a file and then wait on it.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        QString why;
        if ((QFileInfo::exists(file) || QFileInfo(file).isSymLink()) && !RegularFile::check(file, kMostFileBytes, &why)) {
            m_lastError = suffix.isEmpty() ? why : QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), why);
            return false;
        }
    }
    return true;
}

HistoryDatabase::OpenResult HistoryDatabase::open(const QString &path, bool writable)
{
    const OpenResult result = openFile(path, writable);
    m_openProblem = problemOf(result);
    return result;
}

QString HistoryDatabase::problemOf(OpenResult result) const
{
    const QString file = QDir::toNativeSeparators(m_path);
    switch (result) {
    case OpenResult::Opened:
        return QString();
    case OpenResult::Missing:
        return QStringLiteral("Файла истории %1 нет или в нём ещё ничего не записано.").arg(file);
    case OpenResult::Newer:
        return QStringLiteral("Файл истории %1 записан более новой версией программы; эта версия его не читает.").arg(file);
    case OpenResult::Damaged:
        return QStringLiteral("Файл истории %1 повреждён (%2).").arg(file, m_lastError);
    case OpenResult::Failed:
        break;
    }
    return QStringLiteral("Файл истории %1 не открыт: %2.").arg(file, m_lastError);
}

HistoryDatabase::OpenResult HistoryDatabase::openFile(const QString &path, bool writable)
{
    close();
    m_path = path;
    if (!writable && !QFileInfo::exists(path))
        return OpenResult::Missing;
    if (!filesAreRegular(path))
        return OpenResult::Failed;
    const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        noteError();
        const int code = m_lastCode & 0xFF;
        close();
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Damaged : OpenResult::Failed;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The readers scan a year of minutes: mapped, the file is read without a copy.
    sqlite3_exec(m_db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_create_function(m_db, "block_value", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            blockValueFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, "block_count", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            blockCountFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, "text_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            textContainsFunction, nullptr, nullptr);
    const OpenResult result = prepareSchema(writable);
    if (result != OpenResult::Opened)
        close();
    else
        m_hasHours = hoursTableExists();
    return result;
}

HistoryDatabase::OpenResult HistoryDatabase::prepareSchema(bool writable)
{
    int current = 0;
    {
        // Finalized at once: a statement left open would hold a read transaction.
        Statement version(m_db, QStringLiteral("PRAGMA user_version"));
        if (!version.ok() || version.step() != SQLITE_ROW) {
            noteError();
            const int code = m_lastCode & 0xFF;
            return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Damaged : OpenResult::Failed;
        }
        current = int(version.integer(0));
    }
    if (current > kSchemaVersion)
        return OpenResult::Newer;
    if (!writable)
        return current == 0 ? OpenResult::Missing : OpenResult::Opened;
    if (current > 0 && quickCheck() != QLatin1String("ok"))
        return OpenResult::Damaged;
    // A full fsync at each commit: a minute's transaction a minute costs nothing and
    // no committed minute is lost even when the machine loses power.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL"))
        return lastErrorIsDisk() ? OpenResult::Failed : OpenResult::Damaged;
    if (current < kSchemaVersion && !migrate(current))
        return lastErrorIsDisk() ? OpenResult::Failed : OpenResult::Damaged;
    return OpenResult::Opened;
}

bool HistoryDatabase::migrate(int from)
{
    if (!begin())
        return false;
    bool ok = true;
    if (from < 1)
        ok = exec(kSchema);
    // Version 2: the hours, made once from the minutes a version 1 file holds.
    if (ok && from < 2)
        ok = exec(kHoursSchema) && rebuildHours();
    // Later versions add their steps here, each from the version before.
    ok = ok && exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8().constData());
    if (ok)
        return commit();
    rollback();
    return false;
}

QString HistoryDatabase::integrityCheck() const
{
    return check(QStringLiteral("PRAGMA integrity_check"));
}

QString HistoryDatabase::quickCheck() const
{
    return check(QStringLiteral("PRAGMA quick_check"));
}

QString HistoryDatabase::check(const QString &pragma) const
{
    Statement check(m_db, pragma);
    if (!check.ok()) {
        noteError();
        return m_lastError;
    }
    const int rc = check.step();
    if (rc != SQLITE_ROW) {
        noteError();
        return m_lastError;
    }
    return check.text(0);
}

bool HistoryDatabase::begin()
{
    return exec("BEGIN IMMEDIATE");
}

bool HistoryDatabase::commit()
{
    if (flushHours() && exec("COMMIT"))
        return true;
    rollback();
    return false;
}

void HistoryDatabase::rollback()
{
    m_dirtyHours.clear();
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool HistoryDatabase::hoursTableExists() const
{
    Statement s(m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'hours'"));
    return s.ok() && s.step() == SQLITE_ROW;
}

bool HistoryDatabase::flushHours()
{
    const QSet<qint64> hours = m_dirtyHours;
    m_dirtyHours.clear();
    for (qint64 hour : hours) {
        if (!refreshHour(hour))
            return false;
    }
    return true;
}

bool HistoryDatabase::refreshHour(qint64 hour)
{
    HourSummary summary(hour);
    QVector<MinuteRecord> records;
    if (!readMinutes(hour * 60, hour * 60 + 59, &records))
        return false;
    for (const MinuteRecord &r : records)
        summary.add(r);
    if (!summary.minutes()) {
        Statement gone(m_db, QStringLiteral("DELETE FROM hours WHERE hour = ?1"));
        if (gone.ok())
            gone.bind(1, hour);
        if (gone.ok() && gone.step() == SQLITE_DONE)
            return true;
        noteError();
        return false;
    }
    Statement s(m_db, QStringLiteral(
        "INSERT OR REPLACE INTO hours(hour, minutes, samples, v_min, v_sum, v_max, i_min, i_sum, i_max, "
        "t_min, t_sum, t_max, blocks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
    if (!s.ok()) {
        noteError();
        return false;
    }
    s.bind(1, hour);
    s.bind(2, summary.minutes());
    s.bind(3, summary.battery(0).samples);
    for (int q = 0; q < 3; ++q) {
        const HourSummary::Part &p = summary.battery(q);
        s.bind(4 + 3 * q, p.minimum);
        s.bind(5 + 3 * q, p.sum);
        s.bind(6 + 3 * q, p.maximum);
    }
    s.bindBlob(13, summary.packBlocks());
    if (s.step() == SQLITE_DONE)
        return true;
    noteError();
    return false;
}

bool HistoryDatabase::rebuildHours()
{
    Statement s(m_db, QStringLiteral("SELECT DISTINCT minute / 60 FROM minutes WHERE minute >= 0"));
    if (!s.ok()) {
        noteError();
        return false;
    }
    while (s.step() == SQLITE_ROW)
        m_dirtyHours.insert(s.integer(0));
    // Minutes before 1970 are no plant's: they go to their hour all the same.
    Statement early(m_db, QStringLiteral("SELECT DISTINCT minute FROM minutes WHERE minute < 0"));
    while (early.ok() && early.step() == SQLITE_ROW)
        m_dirtyHours.insert(hourOf(early.integer(0)));
    return flushHours();
}

bool HistoryDatabase::insertMinute(const MinuteRecord &r)
{
    Statement s(m_db, QStringLiteral(
        "INSERT OR IGNORE INTO minutes(minute, controller_time, samples, v_min, v_mean, v_max, i_min, i_mean, "
        "i_max, t_mean, mode, test_status, flags, block_vdown, blocks) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"));
    if (!s.ok()) {
        noteError();
        return false;
    }
    const qint64 values[] = {r.minute, r.controllerTime, r.samples, r.voltageMin, r.voltageMean, r.voltageMax,
                             r.currentMin, r.currentMean, r.currentMax, r.temperature, r.mode, r.testStatus,
                             (r.mainsFailed ? MainsFailedFlag : 0) | (r.contactor ? ContactorFlag : 0)};
    for (int i = 0; i < 13; ++i)
        s.bind(i + 1, values[i]);
    if (r.blockVdown >= 0)
        s.bind(14, qint64(r.blockVdown));
    else
        s.bindNull(14);
    s.bindBlob(15, BlockPacking::pack(r.blockVoltages, r.blockTemperatures));
    if (s.step() != SQLITE_DONE) {
        noteError();
        return false;
    }
    if (!sqlite3_changes(m_db))
        return true;
    m_dirtyHours.insert(hourOf(r.minute));
    // Outside a transaction the minute is already on disk: its hour follows at once.
    return !sqlite3_get_autocommit(m_db) || flushHours();
}

qint64 HistoryDatabase::insertEvent(const HistoryEvent &e)
{
    Statement s(m_db, QStringLiteral(
        "INSERT INTO events(time_utc, controller_time, kind, text, details) VALUES (?1, ?2, ?3, ?4, ?5)"));
    if (!s.ok()) {
        noteError();
        return 0;
    }
    s.bind(1, e.timeUtcMs);
    s.bind(2, e.controllerTime);
    s.bind(3, e.kind);
    s.bind(4, e.text);
    s.bind(5, QString::fromUtf8(QJsonDocument(e.details).toJson(QJsonDocument::Compact)));
    if (s.step() == SQLITE_DONE)
        return sqlite3_last_insert_rowid(m_db);
    noteError();
    return 0;
}

bool HistoryDatabase::setMeta(const QString &key, const QString &value)
{
    Statement s(m_db, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)"));
    if (!s.ok()) {
        noteError();
        return false;
    }
    s.bind(1, key);
    s.bind(2, value);
    if (s.step() == SQLITE_DONE)
        return true;
    noteError();
    return false;
}

QString HistoryDatabase::meta(const QString &key) const
{
    Statement s(m_db, QStringLiteral("SELECT value FROM meta WHERE key = ?1"));
    if (!s.ok())
        return QString();
    s.bind(1, key);
    return s.step() == SQLITE_ROW ? s.text(0) : QString();
}

bool HistoryDatabase::prune(qint64 recordsBeforeMinute, qint64 eventsBeforeMs)
{
    Statement minutes(m_db, QStringLiteral("DELETE FROM minutes WHERE minute < ?1"));
    Statement events(m_db, QStringLiteral("DELETE FROM events WHERE time_utc < ?1"));
    if (!minutes.ok() || !events.ok()) {
        noteError();
        return false;
    }
    minutes.bind(1, recordsBeforeMinute);
    events.bind(1, eventsBeforeMs);
    if (minutes.step() != SQLITE_DONE || events.step() != SQLITE_DONE) {
        noteError();
        return false;
    }
    if (!m_hasHours)
        return true;
    // Whole hours before the limit go; the hour it cuts is made again from what is left.
    const qint64 firstKept = hourOf(recordsBeforeMinute);
    Statement hours(m_db, QStringLiteral("DELETE FROM hours WHERE hour < ?1"));
    if (!hours.ok()) {
        noteError();
        return false;
    }
    hours.bind(1, firstKept);
    if (hours.step() != SQLITE_DONE) {
        noteError();
        return false;
    }
    m_dirtyHours.insert(firstKept);
    return !sqlite3_get_autocommit(m_db) || flushHours();
}

QVector<HistoryEvent> HistoryDatabase::events(const EventQuery &query) const
{
    startRead();
    QVector<HistoryEvent> result;
    const QString order = query.newestFirst ? QStringLiteral(" ORDER BY time_utc DESC, id DESC")
                                            : QStringLiteral(" ORDER BY time_utc, id");
    Statement s(m_db, QStringLiteral("SELECT id, time_utc, controller_time, kind, text, details FROM events")
                          + eventWhere(query) + order + QStringLiteral(" LIMIT %1 OFFSET %2")
                          .arg(query.limit).arg(qMax<qint64>(0, query.offset)));
    if (!s.ok()) {
        noteReadError();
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
        e.details = QJsonDocument::fromJson(s.text(5).toUtf8()).object();
        result.append(e);
    }
    return finishRead(rc) ? result : QVector<HistoryEvent>();
}

qint64 HistoryDatabase::eventCount(const EventQuery &query) const
{
    startRead();
    Statement s(m_db, QStringLiteral("SELECT COUNT(*) FROM events") + eventWhere(query));
    if (!s.ok()) {
        noteReadError();
        return 0;
    }
    bindEventQuery(s, query);
    if (s.step() == SQLITE_ROW)
        return s.integer(0);
    noteReadError();
    return 0;
}

QStringList HistoryDatabase::eventKinds() const
{
    startRead();
    QStringList result;
    Statement s(m_db, QStringLiteral("SELECT DISTINCT kind FROM events ORDER BY kind"));
    if (!s.ok()) {
        noteReadError();
        return result;
    }
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        result << s.text(0);
    return finishRead(rc) ? result : QStringList();
}

QVector<MinuteRecord> HistoryDatabase::minutes(qint64 fromMinute, qint64 toMinute) const
{
    startRead();
    QVector<MinuteRecord> result;
    if (!readMinutes(fromMinute, toMinute, &result)) {
        noteReadError();
        result.clear();
    }
    return result;
}

bool HistoryDatabase::readMinutes(qint64 fromMinute, qint64 toMinute, QVector<MinuteRecord> *out) const
{
    QVector<MinuteRecord> &result = *out;
    Statement s(m_db, QStringLiteral(
        "SELECT minute, controller_time, samples, v_min, v_mean, v_max, i_min, i_mean, i_max, t_mean, mode, "
        "test_status, flags, block_vdown, blocks FROM minutes WHERE minute >= ?1 AND minute <= ?2 ORDER BY minute"));
    if (!s.ok()) {
        noteError();
        return false;
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        MinuteRecord r;
        r.minute = s.integer(0);
        r.controllerTime = s.integer(1);
        r.samples = int(s.integer(2));
        r.voltageMin = qint32(s.integer(3));
        r.voltageMean = qint32(s.integer(4));
        r.voltageMax = qint32(s.integer(5));
        r.currentMin = qint32(s.integer(6));
        r.currentMean = qint32(s.integer(7));
        r.currentMax = qint32(s.integer(8));
        r.temperature = qint32(s.integer(9));
        r.mode = int(s.integer(10));
        r.testStatus = int(s.integer(11));
        const qint64 flags = s.integer(12);
        r.mainsFailed = flags & MainsFailedFlag;
        r.contactor = flags & ContactorFlag;
        r.blockVdown = s.isNull(13) ? -1 : qint32(s.integer(13));
        BlockPacking::unpack(s.blob(14), &r.blockVoltages, &r.blockTemperatures);
        result.append(r);
    }
    if (rc == SQLITE_DONE)
        return true;
    noteError();
    return false;
}

QVector<FloatDay> HistoryDatabase::floatDays(qint64 fromMinute, qint64 toMinute) const
{
    startRead();
    Statement s(m_db, QStringLiteral(
        "SELECT minute, controller_time, block_vdown, blocks FROM minutes WHERE minute >= ?1 AND minute <= ?2 "
        "AND mode = ?3 AND test_status <> ?4 AND (flags & ?5) = 0 ORDER BY minute"));
    if (!s.ok()) {
        noteReadError();
        return {};
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    s.bind(3, qint64(kFloatMode));
    s.bind(4, qint64(kTestRunning));
    s.bind(5, qint64(MainsFailedFlag));
    FloatDayGatherer gatherer;
    QVector<qint32> volts(kMostBlocks);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(s.get(), 3));
        const int count = BlockPacking::voltages(blob, sqlite3_column_bytes(s.get(), 3), volts.data(), kMostBlocks);
        const qint64 controller = s.integer(1);
        gatherer.add(controller > 0 ? controller : s.integer(0) * 60, s.isNull(2) ? -1 : qint32(s.integer(2)),
                     volts.constData(), count);
    }
    return finishRead(rc) ? gatherer.finish() : QVector<FloatDay>();
}

QVector<QPair<qint64, qint64>> HistoryDatabase::mainsFailedRuns(qint64 fromMinute, qint64 toMinute) const
{
    startRead();
    QVector<QPair<qint64, qint64>> runs;
    Statement s(m_db, QStringLiteral("SELECT minute FROM minutes WHERE minute BETWEEN ?1 AND ?2 AND (flags & ?3) <> 0 "
                                     "ORDER BY minute"));
    if (!s.ok()) {
        noteReadError();
        return runs;
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    s.bind(3, qint64(MainsFailedFlag));
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const qint64 minute = s.integer(0);
        if (!runs.isEmpty() && runs.last().second + 1 == minute)
            runs.last().second = minute;
        else
            runs.append({minute, minute});
    }
    return finishRead(rc) ? runs : QVector<QPair<qint64, qint64>>();
}

qint64 HistoryDatabase::minuteCount() const
{
    return readInteger(QStringLiteral("SELECT COUNT(*) FROM minutes"));
}

QVector<HistoryStep> HistoryDatabase::series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                             qint64 stepSeconds) const
{
    return series(QVector<HistoryQuantity>{quantity}, sinceSec, untilSec, stepSeconds).constFirst();
}

QVector<QVector<HistoryStep>> HistoryDatabase::series(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                                      qint64 untilSec, qint64 stepSeconds) const
{
    startRead();
    QVector<QVector<HistoryStep>> result(quantities.size());
    m_stepsWalked = 0;
    // Beyond these a step's arithmetic would overflow: no reader asks for them.
    const qint64 far = qint64(1) << 40;
    if (stepSeconds <= 0 || stepSeconds > far || sinceSec < -far || sinceSec > far)
        return result;
    // Only the steps that can hold stored minutes are walked.
    // Two subqueries, each answered from the key's ends: MIN and MAX in one SELECT
    // would scan the whole table. Minutes outside the plausible times are damage: never
    // walked to, nor made seconds (a minute of 2e17 would overflow).
    const qint64 lastPlausible = PlausibleTime::lastMinute(QDateTime::currentMSecsSinceEpoch());
    Statement bounds(m_db, QStringLiteral("SELECT (SELECT MIN(minute) FROM minutes WHERE minute >= ?1), "
                                          "(SELECT MAX(minute) FROM minutes WHERE minute <= ?2)"));
    if (!bounds.ok()) {
        noteReadError();
        return result;
    }
    bounds.bind(1, PlausibleTime::kFirstMinute);
    bounds.bind(2, lastPlausible);
    if (bounds.step() != SQLITE_ROW) {
        noteReadError();
        return result;
    }
    if (bounds.isNull(0) || bounds.isNull(1))
        return result;
    const qint64 firstStored = bounds.integer(0);
    const qint64 lastStored = bounds.integer(1);
    qint64 from = qMax(sinceSec, firstStored * 60);
    const qint64 to = qMin(untilSec, lastStored * 60);
    if (from > to)
        return result;
    // However far apart the stored minutes, the steps walked are bounded: the newest kept.
    if ((to - from) / stepSeconds >= kMostSeriesSteps)
        from = to - (kMostSeriesSteps - 1) * stepSeconds;
    if (m_hasHours && stepSeconds >= kHourlyStepSeconds)
        return seriesFromHours(quantities, sinceSec, untilSec, stepSeconds, from, to);
    for (int i = 0; i < quantities.size(); ++i) {
        if (quantities.at(i).isValid())
            result[i] = seriesFromMinutes(quantities.at(i), sinceSec, untilSec, stepSeconds, from, to);
    }
    // Part of a series read is no series: the lists go back empty with the problem.
    return m_readProblem.isEmpty() ? result : QVector<QVector<HistoryStep>>(quantities.size());
}

QVector<HistoryStep> HistoryDatabase::seriesFromMinutes(const HistoryQuantity &quantity, qint64 sinceSec,
                                                        qint64 untilSec, qint64 stepSeconds, qint64 from,
                                                        qint64 to) const
{
    QVector<HistoryStep> result;
    // Each step reads its own range of minutes by their key, once, its aggregates
    // coming back as one text: grouping all the rows by a computed step would sort them
    // first, which costs several times the reading. A minute belongs to the step its
    // first second is in.
    const QString mean = quantity.meanSql();
    const QString range = QStringLiteral("FROM minutes WHERE minute BETWEEN lo AND hi AND %1 IS NOT NULL").arg(mean);
    Statement s(m_db, QStringLiteral(
        "WITH RECURSIVE steps(k, lo, hi) AS ("
        " SELECT ?1, (?2 + ?1 * ?3 + 59) / 60, MIN((?2 + (?1 + 1) * ?3 + 59) / 60 - 1, ?5 / 60)"
        " UNION ALL SELECT k + 1, (?2 + (k + 1) * ?3 + 59) / 60, MIN((?2 + (k + 2) * ?3 + 59) / 60 - 1, ?5 / 60)"
        " FROM steps WHERE k < ?4) "
        "SELECT k, (SELECT printf('%d %d %.17g %d', COUNT(*), MIN(%1), SUM(%2 * samples) * 1.0 / SUM(samples), "
        "MAX(%3)) %4) FROM steps")
        .arg(quantity.minimumSql(), mean, quantity.maximumSql(), range));
    if (!s.ok()) {
        noteReadError();
        return result;
    }
    s.bind(1, (from - sinceSec) / stepSeconds);
    s.bind(2, sinceSec);
    s.bind(3, stepSeconds);
    s.bind(4, (to - sinceSec) / stepSeconds);
    s.bind(5, untilSec);
    const double scale = quantity.scale();
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        ++m_stepsWalked;
        const QStringList parts = s.text(1).split(QLatin1Char(' '));
        if (parts.size() != 4 || parts.at(0).toInt() <= 0)
            continue;
        HistoryStep step;
        step.start = sinceSec + s.integer(0) * stepSeconds;
        step.minutes = parts.at(0).toInt();
        step.minimum = parts.at(1).toLongLong() / scale;
        step.mean = parts.at(2).toDouble() / scale;
        step.maximum = parts.at(3).toLongLong() / scale;
        result.append(step);
    }
    finishRead(rc);
    return result;
}

namespace {

// A step's minutes: the first second of each lies in the step, none after untilSec.
qint64 stepFirstMinute(qint64 sinceSec, qint64 stepSeconds, qint64 k)
{
    return (sinceSec + k * stepSeconds + 59) / 60;
}

qint64 stepLastMinute(qint64 sinceSec, qint64 untilSec, qint64 stepSeconds, qint64 k)
{
    return qMin((sinceSec + (k + 1) * stepSeconds + 59) / 60 - 1, untilSec / 60);
}

// The stored hours of a period in time order, one at a time.
class HourCursor
{
public:
    HourCursor(sqlite3 *db, qint64 firstHour, qint64 lastHour)
        : m_s(db, QStringLiteral("SELECT hour, minutes, samples, v_min, v_sum, v_max, i_min, i_sum, i_max, "
                                 "t_min, t_sum, t_max, blocks FROM hours WHERE hour BETWEEN ?1 AND ?2 ORDER BY hour"))
    {
        if (!m_s.ok())
            return;
        m_s.bind(1, firstHour);
        m_s.bind(2, lastHour);
        next();
    }
    bool ok() const { return m_s.ok(); }
    bool atRow() const { return m_atRow; }
    qint64 hour() const { return m_hour; }
    void next()
    {
        m_rc = m_s.step();
        m_atRow = m_rc == SQLITE_ROW;
        // Read once a row: every quantity of the hour asks for them.
        if (m_atRow) {
            m_hour = m_s.integer(0);
            m_minutes = m_s.integer(1);
            m_samples = m_s.integer(2);
        }
        if (failed())
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_s.get())));
    }
    // The hours stopped on an error, not at their end; error() says which.
    bool failed() const { return m_rc != SQLITE_ROW && m_rc != SQLITE_DONE; }
    QString error() const { return m_error; }
    // The quantity's part of this hour; false when its blocks must be read from the minutes.
    // The hour's blocks are unpacked once for all the quantities asked of it.
    bool part(const HistoryQuantity &quantity, HourSummary::Part *out)
    {
        HourSummary::Part battery;
        battery.minutes = m_minutes;
        battery.samples = m_samples;
        const int which = batteryColumn(quantity);
        if (which >= 0) {
            battery.minimum = m_s.integer(3 + 3 * which);
            battery.sum = m_s.integer(4 + 3 * which);
            battery.maximum = m_s.integer(5 + 3 * which);
            *out = battery;
            return true;
        }
        if (!m_decoded || m_decodedHour != hour()) {
            // One summary for every hour, its blocks' room kept, the blob read in place.
            m_summary.setBattery(0, battery);
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_s.get(), 12));
            m_blocksReadable = m_summary.unpackBlocks(
                                   QByteArray::fromRawData(blob, sqlite3_column_bytes(m_s.get(), 12)))
                               && m_summary.blocksUniform();
            m_decodedHour = hour();
            m_decoded = true;
        }
        if (!m_blocksReadable)
            return false;
        *out = m_summary.block(quantity.block() - 1,
                               quantity.kind() == HistoryQuantity::Kind::BlockTemperature ? 1 : 0);
        return true;
    }

private:
    static int batteryColumn(const HistoryQuantity &quantity)
    {
        switch (quantity.kind()) {
        case HistoryQuantity::Kind::BatteryVoltage: return 0;
        case HistoryQuantity::Kind::BatteryCurrent: return 1;
        case HistoryQuantity::Kind::BatteryTemperature: return 2;
        default: return -1;
        }
    }

    Statement m_s;
    bool m_atRow = false;
    int m_rc = SQLITE_DONE;
    qint64 m_hour = 0;
    qint64 m_minutes = 0;
    qint64 m_samples = 0;
    QString m_error;
    HourSummary m_summary;
    qint64 m_decodedHour = 0;
    bool m_decoded = false;
    bool m_blocksReadable = false;
};

// The quantity over a run of minutes, read from the minutes themselves.
class MinuteRun
{
public:
    MinuteRun(sqlite3 *db, const HistoryQuantity &quantity)
        : m_s(db, QStringLiteral("SELECT COUNT(*), MIN(%1), SUM(%2 * samples), SUM(samples), MAX(%3) FROM minutes "
                                 "WHERE minute BETWEEN ?1 AND ?2 AND %2 IS NOT NULL")
                      .arg(quantity.minimumSql(), quantity.meanSql(), quantity.maximumSql()))
    {
    }
    bool ok() const { return m_s.ok(); }
    HourSummary::Part read(qint64 firstMinute, qint64 lastMinute)
    {
        HourSummary::Part p;
        if (firstMinute > lastMinute)
            return p;
        m_s.reset();
        m_s.bind(1, firstMinute);
        m_s.bind(2, lastMinute);
        const int rc = m_s.step();
        if (rc != SQLITE_ROW && m_error.isEmpty())
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_s.get())));
        if (rc == SQLITE_ROW && m_s.integer(0) > 0) {
            p.minutes = m_s.integer(0);
            p.minimum = m_s.integer(1);
            p.sum = m_s.integer(2);
            p.samples = m_s.integer(3);
            p.maximum = m_s.integer(4);
        }
        return p;
    }
    // The first error a read met; empty when every read read.
    QString error() const { return m_error; }

private:
    Statement m_s;
    QString m_error;
};

}  // namespace

namespace {

HistoryStep stepOf(const HourSummary::Part &total, qint64 start, double scale)
{
    HistoryStep step;
    step.start = start;
    step.minutes = int(total.minutes);
    step.minimum = total.minimum / scale;
    step.mean = total.samples ? double(total.sum) / double(total.samples) / scale : 0.0;
    step.maximum = total.maximum / scale;
    return step;
}

}  // namespace

QVector<QVector<HistoryStep>> HistoryDatabase::seriesFromHours(const QVector<HistoryQuantity> &quantities,
                                                               qint64 sinceSec, qint64 untilSec, qint64 stepSeconds,
                                                               qint64 from, qint64 to) const
{
    QVector<QVector<HistoryStep>> result(quantities.size());
    const qint64 firstStep = (from - sinceSec) / stepSeconds;
    const qint64 lastStep = (to - sinceSec) / stepSeconds;
    HourCursor hours(m_db, hourOf(stepFirstMinute(sinceSec, stepSeconds, firstStep)),
                     hourOf(stepLastMinute(sinceSec, untilSec, stepSeconds, lastStep)));
    if (!hours.ok() || hours.failed()) {
        noteReadError(hours.error());
        return result;
    }
    std::vector<std::unique_ptr<MinuteRun>> runs;
    for (const HistoryQuantity &quantity : quantities) {
        runs.push_back(quantity.isValid() ? std::make_unique<MinuteRun>(m_db, quantity) : nullptr);
        if (runs.back() && !runs.back()->ok()) {
            noteReadError();
            return result;
        }
    }
    const int count = quantities.size();
    for (QVector<HistoryStep> &steps : result)
        steps.reserve(int(qMin<qint64>(lastStep - firstStep + 1, kMostSeriesSteps)));
    QVector<HourSummary::Part> totals(count);
    for (qint64 k = firstStep; k <= lastStep; ++k) {
        ++m_stepsWalked;
        const qint64 lo = stepFirstMinute(sinceSec, stepSeconds, k);
        const qint64 hi = stepLastMinute(sinceSec, untilSec, stepSeconds, k);
        if (lo > hi)
            continue;
        // The whole hours inside the step come from their rows, the cut hours at its
        // ends from their minutes.
        const qint64 firstHour = hourOf(lo + 59);
        const qint64 lastHour = hourOf(hi + 1) - 1;
        std::fill(totals.begin(), totals.end(), HourSummary::Part());
        const auto readEdge = [&](qint64 first, qint64 last) {
            for (int i = 0; i < count; ++i) {
                if (runs[size_t(i)])
                    totals[i].merge(runs[size_t(i)]->read(first, last));
            }
        };
        if (firstHour > lastHour) {
            readEdge(lo, hi);
        } else {
            readEdge(lo, firstHour * 60 - 1);
            while (hours.atRow() && hours.hour() < firstHour)
                hours.next();
            for (; hours.atRow() && hours.hour() <= lastHour; hours.next()) {
                for (int i = 0; i < count; ++i) {
                    if (!runs[size_t(i)])
                        continue;
                    HourSummary::Part part;
                    if (!hours.part(quantities.at(i), &part))
                        part = runs[size_t(i)]->read(hours.hour() * 60, hours.hour() * 60 + 59);
                    totals[i].merge(part);
                }
            }
            readEdge((lastHour + 1) * 60, hi);
        }
        for (int i = 0; i < count; ++i) {
            if (totals.at(i).minutes > 0)
                result[i].append(stepOf(totals.at(i), sinceSec + k * stepSeconds, quantities.at(i).scale()));
        }
        QString why = hours.error();
        for (const auto &run : runs)
            if (why.isEmpty() && run)
                why = run->error();
        if (!why.isEmpty()) {
            noteReadError(why);
            return QVector<QVector<HistoryStep>>(count);
        }
    }
    return result;
}

qint64 HistoryDatabase::lastMinute() const
{
    return readInteger(QStringLiteral("SELECT MAX(minute) FROM minutes"));
}

qint64 HistoryDatabase::lastEventTime() const
{
    return readInteger(QStringLiteral("SELECT MAX(time_utc) FROM events"));
}

qint64 HistoryDatabase::firstMinute() const
{
    return readInteger(QStringLiteral("SELECT MIN(minute) FROM minutes"));
}

qint64 HistoryDatabase::firstEventTime() const
{
    return readInteger(QStringLiteral("SELECT MIN(time_utc) FROM events"));
}

qint64 HistoryDatabase::lastMinuteUpTo(qint64 minute) const
{
    return readInteger(QStringLiteral("SELECT MAX(minute) FROM minutes WHERE minute <= ?1"), minute, true);
}

int HistoryDatabase::blockCount() const
{
    return int(qBound<qint64>(0, readInteger(QStringLiteral("SELECT MAX(block_count(blocks)) FROM minutes")), kMostBlocks));
}
