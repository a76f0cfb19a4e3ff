#include "history/historydatabase.h"

#include "history/blockpacking.h"
#include "history/seriesreducer.h"

#include <QFileInfo>
#include <QStringList>
#include <QJsonDocument>

#include <sqlite3.h>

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

enum MinuteFlag { MainsFailedFlag = 1, ContactorFlag = 2 };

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
    return where;
}

void bindEventQuery(Statement &s, const EventQuery &query)
{
    s.bind(1, query.sinceMs);
    s.bind(2, query.untilMs);
    s.bind(3, query.text);
    for (int i = 0; i < query.kinds.size(); ++i)
        s.bind(i + 4, query.kinds.at(i));
}

// One quantity of a row of "SELECT minute, samples, v_min, v_mean, v_max, i_min, i_mean,
// i_max, t_mean, blocks": false when the minute holds none.
bool minuteValues(const Statement &row, const HistoryQuantity &q, qint64 *minimum, qint64 *mean, qint64 *maximum)
{
    int first = -1;
    switch (q.kind()) {
    case HistoryQuantity::Kind::BatteryVoltage: first = 2; break;
    case HistoryQuantity::Kind::BatteryCurrent: first = 5; break;
    case HistoryQuantity::Kind::BatteryTemperature:
        *minimum = *mean = *maximum = row.integer(8);
        return true;
    case HistoryQuantity::Kind::BlockVoltage:
    case HistoryQuantity::Kind::BlockTemperature: {
        const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(row.get(), 9));
        const int which = q.kind() == HistoryQuantity::Kind::BlockVoltage ? 0 : 1;
        qint32 value = 0;
        if (!data || !BlockPacking::value(data, sqlite3_column_bytes(row.get(), 9), q.block() - 1, which, &value))
            return false;
        *minimum = *mean = *maximum = value;
        return true;
    }
    case HistoryQuantity::Kind::Invalid: return false;
    }
    *minimum = row.integer(first);
    *mean = row.integer(first + 1);
    *maximum = row.integer(first + 2);
    return true;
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

HistoryDatabase::OpenResult HistoryDatabase::open(const QString &path, bool writable)
{
    close();
    m_path = path;
    if (!writable && !QFileInfo::exists(path))
        return OpenResult::Missing;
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
    sqlite3_create_function(m_db, "text_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            textContainsFunction, nullptr, nullptr);
    const OpenResult result = prepareSchema(writable);
    if (result != OpenResult::Opened)
        close();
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
    // Later versions add their steps here, each from the version before.
    ok = ok && exec("PRAGMA user_version = 1");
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
    if (exec("COMMIT"))
        return true;
    rollback();
    return false;
}

void HistoryDatabase::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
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
    if (s.step() == SQLITE_DONE)
        return true;
    noteError();
    return false;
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
    if (minutes.step() == SQLITE_DONE && events.step() == SQLITE_DONE)
        return true;
    noteError();
    return false;
}

QVector<HistoryEvent> HistoryDatabase::events(const EventQuery &query) const
{
    QVector<HistoryEvent> result;
    const QString order = query.newestFirst ? QStringLiteral(" ORDER BY time_utc DESC, id DESC")
                                            : QStringLiteral(" ORDER BY time_utc, id");
    Statement s(m_db, QStringLiteral("SELECT id, time_utc, controller_time, kind, text, details FROM events")
                          + eventWhere(query) + order + QStringLiteral(" LIMIT %1 OFFSET %2")
                          .arg(query.limit).arg(qMax<qint64>(0, query.offset)));
    if (!s.ok()) {
        noteError();
        return result;
    }
    bindEventQuery(s, query);
    while (s.step() == SQLITE_ROW) {
        HistoryEvent e;
        e.id = s.integer(0);
        e.timeUtcMs = s.integer(1);
        e.controllerTime = s.integer(2);
        e.kind = s.text(3);
        e.text = s.text(4);
        e.details = QJsonDocument::fromJson(s.text(5).toUtf8()).object();
        result.append(e);
    }
    return result;
}

qint64 HistoryDatabase::eventCount(const EventQuery &query) const
{
    Statement s(m_db, QStringLiteral("SELECT COUNT(*) FROM events") + eventWhere(query));
    if (!s.ok())
        return 0;
    bindEventQuery(s, query);
    return s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

QStringList HistoryDatabase::eventKinds() const
{
    QStringList result;
    Statement s(m_db, QStringLiteral("SELECT DISTINCT kind FROM events ORDER BY kind"));
    if (!s.ok()) {
        noteError();
        return result;
    }
    while (s.step() == SQLITE_ROW)
        result << s.text(0);
    return result;
}

QVector<MinuteRecord> HistoryDatabase::minutes(qint64 fromMinute, qint64 toMinute) const
{
    QVector<MinuteRecord> result;
    Statement s(m_db, QStringLiteral(
        "SELECT minute, controller_time, samples, v_min, v_mean, v_max, i_min, i_mean, i_max, t_mean, mode, "
        "test_status, flags, block_vdown, blocks FROM minutes WHERE minute >= ?1 AND minute <= ?2 ORDER BY minute"));
    if (!s.ok()) {
        noteError();
        return result;
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    while (s.step() == SQLITE_ROW) {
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
    return result;
}

qint64 HistoryDatabase::minuteCount() const
{
    Statement s(m_db, QStringLiteral("SELECT COUNT(*) FROM minutes"));
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

QVector<HistoryStep> HistoryDatabase::series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                             qint64 stepSeconds) const
{
    QVector<HistoryStep> result;
    if (!quantity.isValid() || stepSeconds <= 0)
        return result;
    // Only the steps that can hold stored minutes are walked.
    Statement bounds(m_db, QStringLiteral("SELECT MIN(minute), MAX(minute) FROM minutes"));
    if (!bounds.ok() || bounds.step() != SQLITE_ROW || bounds.isNull(0))
        return result;
    const qint64 from = qMax(sinceSec, bounds.integer(0) * 60);
    const qint64 to = qMin(untilSec, bounds.integer(1) * 60);
    if (from > to)
        return result;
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
        noteError();
        return result;
    }
    s.bind(1, (from - sinceSec) / stepSeconds);
    s.bind(2, sinceSec);
    s.bind(3, stepSeconds);
    s.bind(4, (to - sinceSec) / stepSeconds);
    s.bind(5, untilSec);
    const double scale = quantity.scale();
    while (s.step() == SQLITE_ROW) {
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
    return result;
}

QVector<QVector<HistoryStep>> HistoryDatabase::seriesOfMany(const QVector<HistoryQuantity> &quantities,
                                                            qint64 sinceSec, qint64 untilSec, qint64 stepSeconds) const
{
    const int n = quantities.size();
    if (stepSeconds <= 0 || sinceSec > untilSec)
        return QVector<QVector<HistoryStep>>(n);
    Statement s(m_db, QStringLiteral("SELECT minute, samples, v_min, v_mean, v_max, i_min, i_mean, i_max, t_mean, "
                                     "blocks FROM minutes WHERE minute BETWEEN ?1 AND ?2 ORDER BY minute"));
    if (!s.ok()) {
        noteError();
        return QVector<QVector<HistoryStep>>(n);
    }
    // The first minute whose first second is in the period, as series() counts them.
    s.bind(1, sinceSec >= 0 ? (sinceSec + 59) / 60 : -(-sinceSec / 60));
    s.bind(2, untilSec >= 0 ? untilSec / 60 : -((-untilSec + 59) / 60));
    SeriesReducer reducer(n, sinceSec, stepSeconds);
    QVector<qint64> minimum(n), mean(n), maximum(n);
    QVector<bool> has(n);
    QVector<double> scales;
    for (const HistoryQuantity &q : quantities)
        scales << q.scale();
    while (s.step() == SQLITE_ROW) {
        for (int q = 0; q < n; ++q)
            has[q] = quantities.at(q).isValid() && minuteValues(s, quantities.at(q), &minimum[q], &mean[q], &maximum[q]);
        reducer.addMinute(s.integer(0), int(s.integer(1)), minimum.constData(), mean.constData(), maximum.constData(),
                          has.constData());
    }
    return reducer.finish(scales);
}

qint64 HistoryDatabase::lastMinute() const
{
    Statement s(m_db, QStringLiteral("SELECT MAX(minute) FROM minutes"));
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

qint64 HistoryDatabase::lastEventTime() const
{
    Statement s(m_db, QStringLiteral("SELECT MAX(time_utc) FROM events"));
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

int HistoryDatabase::blockCount() const
{
    Statement s(m_db, QStringLiteral("SELECT blocks FROM minutes ORDER BY minute DESC LIMIT 1"));
    if (!s.ok() || s.step() != SQLITE_ROW)
        return 0;
    QVector<qint32> v, t;
    BlockPacking::unpack(s.blob(0), &v, &t);
    return v.size();
}
