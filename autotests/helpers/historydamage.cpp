/*
 * Damages an SQLite file from outside its reader, in two ways. Dropping a table goes through an
 * SQLite connection of its own and so respects locks; spoiling one asks SQLite only where the
 * table starts, then overwrites that page with plain file writes.
 */
#include "helpers/historydamage.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

namespace {

// The page the table starts on and the file's page size; false when there is no such table.
bool rootPage(const QString &path, const char *table, qint64 *page, qint64 *pageSize)
{
    sqlite3 *db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        const QByteArray sql = QByteArray("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                          "WHERE type = 'table' AND name = '") + table + "'";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            *page = sqlite3_column_int64(s, 0);
            *pageSize = sqlite3_column_int64(s, 1);
            // Page 1 holds the file header and the schema, so a table's root always lies beyond
            // it.
            found = *page > 1 && *pageSize > 0;
        }
        // Must come before the close, which refuses while a statement is open.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return found;
}

}  // namespace

bool HistoryDamage::dropTable(const QString &path, const char *table)
{
    sqlite3 *db = nullptr;
    bool dropped = false;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        // Waits up to 10 seconds for another connection's lock instead of failing at once.
        sqlite3_busy_timeout(db, 10000);
        dropped = sqlite3_exec(db, (QByteArray("DROP TABLE ") + table).constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return dropped;
}

bool HistoryDamage::spoilTable(const QString &path, const char *table)
{
    qint64 page = 0, pageSize = 0;
    if (!rootPage(path, table, &page, &pageSize))
        return false;
    QFile file(path);
    // Pages count from 1: page 3 of 4096 bytes starts at offset 8192.
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize))
        return false;
    return file.write(QByteArray(int(pageSize), '\xA5')) == pageSize;
}
