#pragma once

#include "health/backupconditions.h"

#include <QtGlobal>

#include <optional>

class HistoryDatabase;

// What the plant's history says of its mains failures for the backup-time estimate: the
// load the battery carried in the last one that ended, and, while one still runs, the
// charge taken since it began (the controller counts only a test's).
struct FailureHistory
{
    std::optional<double> lastFailureLoadA;
    std::optional<double> takenAh;

    // A failure whose last minute is this close to now is the one still running.
    static constexpr qint64 kRunningWithinMinutes = 2;
    // How many ended failures back a load is looked for (a short one may show no discharge).
    static constexpr int kRunsLooked = 20;

    // Reads the history up to nowMinute (minutes since 1970 on the PC's clock).
    static FailureHistory read(const HistoryDatabase &db, qint64 nowMinute);
    // The history's figures in the conditions: the load on float, the charge taken
    // while the live state also says the mains have failed.
    void applyTo(BackupConditions *conditions, bool mainsFailedNow) const;
};
