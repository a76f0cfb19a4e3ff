#pragma once

#include <QString>

// The one-recorder rule of a history file: an exclusive advisory lock on
// "<file>.lock", held while this process records and let go by the system however the
// process ends, so a killed recorder never leaves the next one locked out.
class HistoryLock
{
public:
    HistoryLock() = default;
    ~HistoryLock();
    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;

    // True when this process now holds the lock of the file (or already did).
    bool tryLock(const QString &databasePath);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
