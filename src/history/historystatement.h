/*
 * Holds one SQLite statement from preparing to finalizing, so an early return cannot leave it open
 * with its read transaction. The caller checks ok() first, binds parameters counted from 1, steps
 * while rows come, and reads columns counted from 0 before the next step. Errors are not kept
 * here: the caller takes them from the connection.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

// One prepared statement of a history file, finalized when it goes out of scope.
class HistoryStatement
{
public:
    HistoryStatement(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~HistoryStatement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same statement twice.
    HistoryStatement(const HistoryStatement &) = delete;
    HistoryStatement &operator=(const HistoryStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const QString &v)
    {
        // These bytes die when the call returns, so SQLITE_TRANSIENT has SQLite take its own copy.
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
        // Fetched before the length is asked: the fetch may convert the value, and the bytes are
        // then counted in UTF-8.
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
