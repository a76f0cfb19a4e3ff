// Arbitrary bytes as the rows of a history file of the current schema, typed as the
// schema types them but with any values (a damaged file, or one made to harm): minute
// records, hours and journal entries are written into a fresh file, which every reader
// then reads: series at 60 s, 1 h and 1 d, the minutes, the float days with the drift
// judged from them, the journal and the block count. Each must return, and the steps a
// series walks are counted against their bound rather than left to a time-out.
//
// Input: rows, each a table byte (minutes, hours, events by its value modulo 3) and then
// its values; a value is a tag byte and 1, 2, 4 or 8 bytes after it, a minute near
// 2025 for half the tags; a blob is a length byte and its bytes, or packed blocks.

#include "health/floatdrift.h"
#include "history/blockpacking.h"
#include "history/historydatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_history_file: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

const qint64 kNearMinute = 29000160;  // 2025-02-19

class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    qint64 value(bool minute = false)
    {
        const uint8_t tag = byte();
        const int width = 1 << (tag & 3);
        quint64 raw = 0;
        for (int i = 0; i < width; ++i)
            raw |= quint64(byte()) << (8 * i);
        qint64 v = 0;
        if (width == 1)
            v = qint8(raw);
        else if (width == 2)
            v = qint16(raw);
        else if (width == 4)
            v = qint32(raw);
        else
            std::memcpy(&v, &raw, sizeof v);
        return minute && (tag & 4) ? kNearMinute + v : v;
    }
    QByteArray blob()
    {
        const uint8_t n = byte();
        if (n & 0x80) {
            QVector<qint32> volts, temps;
            for (int b = 0; b < (n & 0x3F); ++b) {
                volts.append(2200 + qint32(qint8(byte())));
                temps.append(qint32(qint8(byte())));
            }
            return BlockPacking::pack(volts, temps);
        }
        QByteArray out;
        for (int i = 0; i < n && !atEnd(); ++i)
            out.append(char(byte()));
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void insert(sqlite3 *db, const char *sql, Bytes &in, int values, bool minuteFirst)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return;
    for (int i = 1; i <= values; ++i)
        sqlite3_bind_int64(s, i, in.value(minuteFirst && i == 1));
    const QByteArray blob = in.blob();
    sqlite3_bind_blob(s, values + 1, blob.constData(), blob.size(), SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
}

void insertEvent(sqlite3 *db, Bytes &in)
{
    static const char *const kinds[] = {"mains_failed", "mains_restored", "alarm_raised", "pc_clock_changed", "x"};
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO events(time_utc, controller_time, kind, text, details) VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &s, nullptr) != SQLITE_OK)
        return;
    // Wraps rather than overflows: any 64-bit time, however hostile, is a row to store.
    sqlite3_bind_int64(s, 1, qint64(quint64(in.value(true)) * 60000u));
    sqlite3_bind_int64(s, 2, in.value());
    sqlite3_bind_text(s, 3, kinds[in.byte() % 5], -1, SQLITE_STATIC);
    const QByteArray text = in.blob();
    const QByteArray details = in.blob();
    sqlite3_bind_text(s, 4, text.constData(), text.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, details.constData(), details.size(), SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
}

void writeRows(const QString &path, Bytes &in)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int rows = 0; rows < 200 && !in.atEnd(); ++rows) {
        switch (in.byte() % 3) {
        case 0:
            insert(db, "INSERT OR REPLACE INTO minutes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                   in, 14, true);
            break;
        case 1:
            insert(db, "INSERT OR REPLACE INTO hours VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)", in,
                   12, false);
            break;
        default:
            insertEvent(db, in);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void readEverything(const HistoryDatabase &db)
{
    const QVector<HistoryQuantity> quantities{
        HistoryQuantity::fromName(QStringLiteral("battery_voltage")), HistoryQuantity::fromName(QStringLiteral("battery_current")),
        HistoryQuantity::fromName(QStringLiteral("battery_temperature")), HistoryQuantity::fromName(QStringLiteral("block_1_voltage")),
        HistoryQuantity::fromName(QStringLiteral("block_3_temperature"))};
    for (const qint64 step : {60, 3600, 86400}) {
        for (const qint64 since : {qint64(0), kNearMinute * 60 - 7}) {
            const QVector<QVector<HistoryStep>> read = db.series(quantities, since, std::numeric_limits<qint64>::max() / 4000, step);
            check(read.size() == quantities.size());
            check(db.stepsWalked() <= HistoryDatabase::kMostSeriesSteps * quantities.size());
        }
    }
    const QVector<MinuteRecord> minutes = db.minutes(kNearMinute - 100000, kNearMinute + 100000);
    check(minutes.size() <= 200);
    const QVector<FloatDay> days = db.floatDays(std::numeric_limits<qint64>::min() / 4, std::numeric_limits<qint64>::max() / 4);
    FloatDrift::assess(days, 200.0);
    FloatDrift::assess(days);
    EventQuery page;
    page.limit = 50;
    page.newestFirst = true;
    check(db.events(page).size() <= 50);
    db.eventCount(EventQuery());
    db.eventKinds();
    check(db.blockCount() >= 0);
    db.lastMinute();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.sqlite"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        HistoryDatabase fresh;
        check(fresh.open(path, true) == HistoryDatabase::OpenResult::Opened);
    }
    Bytes in(data, size);
    writeRows(path, in);
    HistoryDatabase db;
    if (db.open(path, false) == HistoryDatabase::OpenResult::Opened)
        readEverything(db);
    return 0;
}
