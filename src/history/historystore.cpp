/*
 * Opens a history file in SQLite, brings its tables to the current version, reads its minutes and
 * stores events and meta values. open() runs openFile() and then prepareSchema(), which sort a
 * file into usable, missing, newer, damaged or not openable. Errors are copied from the connection
 * into m_lastCode and m_lastError straight away, because later SQLite calls replace them. Reads
 * such as minutes() and meta() clear m_readProblem first and set it on failure, which tells an
 * unreadable file from an empty result.
 */
#include "history/historystore.h"

#include "history/blockpacking.h"
#include "history/historyschema.h"
#include "history/historystatement.h"
#include "history/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <sqlite3.h>

namespace {

const int kBusyTimeoutMs = 10000;

// block_value(blocks, index, which): one block's voltage (which 0) or temperature (1)
// straight from the packed blob, NULL when the minute has no such block.
void blockValueFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    // The type is looked at first because SQLite would hand over a text or a number as bytes too,
    // and those would then be unpacked as if they were blocks.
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
    // The blob begins with its block count. A count above the blob's own size in bytes is refused,
    // so 10 bytes that claim 5000 blocks give NULL, which MAX() in blockCount() passes over.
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
    // Each text is fetched before its byte count, since the fetch may convert the value to UTF-8
    // and change its length.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int textBytes = sqlite3_value_bytes(argv[0]);
    const auto *piece = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int pieceBytes = sqlite3_value_bytes(argv[1]);
    // A NULL on either side counts as "does not hold", so a condition in SQL gets 0 and not NULL.
    if (!text || !piece) {
        sqlite3_result_int(context, 0);
        return;
    }
    const bool holds = QString::fromUtf8(text, textBytes).contains(QString::fromUtf8(piece, pieceBytes),
                                                                    Qt::CaseInsensitive);
    sqlite3_result_int(context, holds ? 1 : 0);
}

// The version 1 tables. The minute is the row key itself, so there is one row per minute and
// ranges are read in key order without another index. block_vdown alone may be NULL, which
// readMinutes() turns into -1.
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

}  // namespace

HistoryStore::~HistoryStore()
{
    close();
}

// Can be called repeatedly and on a store that was never opened. The null m_db afterwards is what
// marks the store as closed for noteError(), noteReadError() and rollback(); m_path and the last
// error stay, because problemOf() still needs them for its message.
void HistoryStore::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Call it right after the failing SQLite call and before close(): the code and the text live in
// the connection. With no connection the failure is reported as SQLITE_CANTOPEN, which
// lastErrorIsDisk() counts among the disk's troubles.
void HistoryStore::noteError() const
{
    m_lastCode = m_db ? sqlite3_errcode(m_db) : SQLITE_CANTOPEN;
    m_lastError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("unable to open database file");
}

void HistoryStore::startRead() const
{
    m_readProblem.clear();
}

// Records a failed read for the operator. A given reason replaces SQLite's own text, and the first
// problem since startRead() is kept, so a follow-up error does not hide the cause.
void HistoryStore::noteReadError(const QString &why) const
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

// Takes the result code that ended a loop over rows. Only SQLITE_DONE means that the rows were
// read to the end; any other code means they broke off, and the caller must not pass the part it
// has as the whole.
bool HistoryStore::finishRead(int rc) const
{
    if (rc == SQLITE_DONE)
        return true;
    noteReadError();
    return false;
}

// Runs a query that yields a single number. An aggregate such as MAX() gives a row even for an
// empty table, with NULL in it, which integer() reads as 0; getting no row is therefore an error.
// Both cases return 0, and only m_readProblem tells them apart.
qint64 HistoryStore::readInteger(const QString &sql, qint64 bound, bool withBound) const
{
    startRead();
    HistoryStatement s(m_db, sql);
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

bool HistoryStore::lastErrorIsDisk() const
{
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF is 10, SQLITE_IOERR. Without the mask such detailed codes would match nothing below,
    // and prepareSchema() would call the file damaged when the disk is at fault.
    const int primary = m_lastCode & 0xFF;
    return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR
           || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_BUSY;
}

bool HistoryStore::exec(const char *sql) const
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    noteError();
    return false;
}

bool HistoryStore::filesAreRegular(const QString &path)
{
    // SQLite would open a FIFO or a device as it opens a file and then wait on it.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        QString why;
        // exists() follows a link and is false when its target is gone, so links are asked about
        // separately and reach the check too. A side file that is simply absent is fine.
        if ((QFileInfo::exists(file) || QFileInfo(file).isSymLink()) && !RegularFile::check(file, kMostFileBytes, &why)) {
            m_lastError = suffix.isEmpty() ? why : QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), why);
            return false;
        }
    }
    return true;
}

HistoryStore::OpenResult HistoryStore::open(const QString &path, bool writable)
{
    const OpenResult result = openFile(path, writable);
    // Worked out after openFile() has closed a failed connection, from the path and error text it
    // left behind. Success gives an empty text, which also clears the problem of an earlier
    // attempt.
    m_openProblem = problemOf(result);
    return result;
}

QString HistoryStore::problemOf(OpenResult result) const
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

HistoryStore::OpenResult HistoryStore::openFile(const QString &path, bool writable)
{
    close();
    m_path = path;
    // SQLite would fail on an absent file opened for reading with a general "cannot open"; asking
    // first lets the caller hear that there is no history yet. A writer goes on and creates the
    // file.
    if (!writable && !QFileInfo::exists(path))
        return OpenResult::Missing;
    if (!filesAreRegular(path))
        return OpenResult::Failed;
    const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so a store must not
    // be used by two threads at the same time. A failed open can still leave a handle, hence the
    // close() below, after the error has been copied.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        noteError();
        const int code = m_lastCode & 0xFF;
        close();
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Damaged : OpenResult::Failed;
    }
    // Set before the first statement, so that a lock held by another connection is waited for, up
    // to ten seconds, before it turns into SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The readers scan a year of minutes: mapped, the file is read without a copy.
    sqlite3_exec(m_db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    // The writer touches a few pages a minute and reads through the map: a small cache
    // keeps an agent of many controllers from holding SQLite's 2 MB default for each.
    if (writable)
        sqlite3_exec(m_db, "PRAGMA cache_size = -32", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    // Functions belong to the connection and not to the file, so they are registered at every
    // open; without them a query such as the one in blockCount() would not even prepare.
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

// The order matters: the version is read before anything is written, so a newer file is left
// untouched, and a reader returns before the steps that change the file. SQLite opens files
// lazily, so one that is no database at all shows itself only at this first query.
HistoryStore::OpenResult HistoryStore::prepareSchema(bool writable)
{
    int current = 0;
    {
        // Finalized at once: a statement left open would hold a read transaction.
        HistoryStatement version(m_db, QStringLiteral("PRAGMA user_version"));
        if (!version.ok() || version.step() != SQLITE_ROW) {
            noteError();
            const int code = m_lastCode & 0xFF;
            return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Damaged : OpenResult::Failed;
        }
        current = int(version.integer(0));
    }
    if (current > kSchemaVersion)
        return OpenResult::Newer;
    // A file SQLite has just created has user_version 0: its tables are not committed yet, so for
    // a reader there is no history in it.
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

// Runs the steps from the file's version up to the current one in a single transaction: 0 takes
// both, 1 only the hours. The new user_version is committed with them, so an interrupted migration
// leaves the old version and the old tables, and the next writable open starts it again.
bool HistoryStore::migrate(int from)
{
    if (!begin())
        return false;
    bool ok = true;
    if (from < 1)
        ok = exec(kSchema);
    // Version 2: the hours, made once from the minutes a version 1 file holds.
    if (ok && from < 2)
        ok = exec(kHoursSchema) && (!m_fillHours || m_fillHours());
    // Later versions add their steps here, each from the version before.
    ok = ok && exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8().constData());
    if (ok)
        return commit();
    rollback();
    return false;
}

QString HistoryStore::integrityCheck() const
{
    return check(QStringLiteral("PRAGMA integrity_check"));
}

QString HistoryStore::quickCheck() const
{
    return check(QStringLiteral("PRAGMA quick_check"));
}

// Gives "ok" for a sound file, otherwise the first row of findings or the error that stopped the
// check. Callers compare with "ok" and can show anything else as the reason.
QString HistoryStore::check(const QString &pragma) const
{
    HistoryStatement check(m_db, pragma);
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

bool HistoryStore::begin()
{
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway
    // through the transaction's changes.
    return exec("BEGIN IMMEDIATE");
}

bool HistoryStore::commit()
{
    if (exec("COMMIT"))
        return true;
    // A COMMIT that fails, for instance as busy, can leave the transaction open, and the next
    // begin() would then fail inside it.
    rollback();
    return false;
}

void HistoryStore::rollback()
{
    // After some errors, such as a full disk, SQLite may have rolled back by itself; autocommit is
    // then on again and there is nothing to undo. The direct call bypasses exec() so that the
    // error that led here stays in m_lastCode for lastErrorIsDisk().
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool HistoryStore::hoursTableExists() const
{
    // A version 1 file opened for reading is not migrated and so has no such table.
    HistoryStatement s(m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'hours'"));
    return s.ok() && s.step() == SQLITE_ROW;
}

// Returns the new row's id, or 0 when nothing was written and the error has been noted.
qint64 HistoryStore::insertEvent(const HistoryEvent &e)
{
    HistoryStatement s(m_db, QStringLiteral(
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

bool HistoryStore::setMeta(const QString &key, const QString &value)
{
    HistoryStatement s(m_db, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)"));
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

QString HistoryStore::meta(const QString &key) const
{
    startRead();
    HistoryStatement s(m_db, QStringLiteral("SELECT value FROM meta WHERE key = ?1"));
    if (!s.ok()) {
        noteReadError();
        return QString();
    }
    s.bind(1, key);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return s.text(0);
    // A key that is not there ends in SQLITE_DONE and leaves no read problem; a real error sets
    // one. Both return an empty text.
    finishRead(rc);
    return QString();
}

// Both ends are included. The result is all or nothing: when reading breaks off, the rows gathered
// so far are dropped, so a gap from damage cannot pass for a gap in recording.
QVector<MinuteRecord> HistoryStore::minutes(qint64 fromMinute, qint64 toMinute) const
{
    startRead();
    QVector<MinuteRecord> result;
    if (!readMinutes(fromMinute, toMinute, &result)) {
        noteReadError();
        result.clear();
    }
    return result;
}

bool HistoryStore::readMinutes(qint64 fromMinute, qint64 toMinute, QVector<MinuteRecord> *out) const
{
    QVector<MinuteRecord> &result = *out;
    HistoryStatement s(m_db, QStringLiteral(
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
        r.mainsFailed = flags & HistorySchema::MainsFailedFlag;
        r.contactor = flags & HistorySchema::ContactorFlag;
        // NULL stands for an unknown threshold; integer() would read it as 0, so it is turned into
        // -1 here.
        r.blockVdown = s.isNull(13) ? -1 : qint32(s.integer(13));
        BlockPacking::unpack(s.blob(14), &r.blockVoltages, &r.blockTemperatures);
        result.append(r);
    }
    if (rc == SQLITE_DONE)
        return true;
    noteError();
    return false;
}

// Joins consecutive flagged minutes into pairs of first and last minute, both included: 10, 11, 12
// and 15 become (10, 12) and (15, 15). A minute without a record ends a run just as one without
// the flag does, and the joining relies on ORDER BY.
QVector<QPair<qint64, qint64>> HistoryStore::mainsFailedRuns(qint64 fromMinute, qint64 toMinute) const
{
    startRead();
    QVector<QPair<qint64, qint64>> runs;
    HistoryStatement s(m_db, QStringLiteral("SELECT minute FROM minutes WHERE minute BETWEEN ?1 AND ?2 AND (flags & ?3) <> 0 "
                                     "ORDER BY minute"));
    if (!s.ok()) {
        noteReadError();
        return runs;
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    s.bind(3, qint64(HistorySchema::MainsFailedFlag));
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

qint64 HistoryStore::minuteCount() const
{
    return readInteger(QStringLiteral("SELECT COUNT(*) FROM minutes"));
}

qint64 HistoryStore::lastMinute() const
{
    return readInteger(QStringLiteral("SELECT MAX(minute) FROM minutes"));
}

qint64 HistoryStore::lastEventTime() const
{
    return readInteger(QStringLiteral("SELECT MAX(time_utc) FROM events"));
}

qint64 HistoryStore::firstMinute() const
{
    return readInteger(QStringLiteral("SELECT MIN(minute) FROM minutes"));
}

qint64 HistoryStore::firstEventTime() const
{
    return readInteger(QStringLiteral("SELECT MIN(time_utc) FROM events"));
}

// The newest recorded minute not after the given one; 0 also when there is none.
qint64 HistoryStore::lastMinuteUpTo(qint64 minute) const
{
    return readInteger(QStringLiteral("SELECT MAX(minute) FROM minutes WHERE minute <= ?1"), minute, true);
}

int HistoryStore::blockCount() const
{
    // The largest count in any minute, held to 0..4096 before it is narrowed to int, so that an
    // odd blob cannot make a caller loop over an absurd number of blocks.
    return int(qBound<qint64>(0, readInteger(QStringLiteral("SELECT MAX(block_count(blocks)) FROM minutes")), HistorySchema::kMostBlocks));
}

