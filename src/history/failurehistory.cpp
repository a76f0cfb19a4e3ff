/*
 * Works out from the recorded minutes what the backup-time estimate needs to know of mains
 * failures. read takes the runs of failed minutes, sets apart one that reaches up to now as still
 * running, and passes the runs through drawOf: the running one for its charge, ended ones for a
 * load. applyTo then puts the results into the conditions.
 */
#include "history/failurehistory.h"

#include "history/historydatabase.h"

namespace {

// The mean discharge current of a failure's minutes, and the ampere-hours they took.
struct FailureDraw
{
    std::optional<double> meanA;
    double takenAh = 0;
};

FailureDraw drawOf(const QVector<MinuteRecord> &minutes)
{
    FailureDraw draw;
    double sumA = 0;
    int counted = 0;
    for (const MinuteRecord &m : minutes) {
        // Discharge is negative, so minutes of charge or without samples count in neither figure.
        if (!m.mainsFailed || m.samples <= 0 || m.currentMean >= 0)
            continue;
        const double amperes = -m.currentMean / HistoryScale::kCurrent;
        sumA += amperes;
        // One minute at 30 A takes 0.5 Ah.
        draw.takenAh += amperes / 60.0;
        ++counted;
    }
    if (counted > 0)
        draw.meanA = sumA / counted;
    return draw;
}

} // namespace

FailureHistory FailureHistory::read(const HistoryDatabase &db, qint64 nowMinute)
{
    FailureHistory history;
    const qint64 last = db.lastMinute();
    if (last <= 0)
        return history;
    const QVector<QPair<qint64, qint64>> runs = db.mainsFailedRuns(db.firstMinute(), last);
    int ended = runs.size() - 1;
    // With nowMinute 1000 a run ending at 998 is still running, one ending at 997 has ended.
    if (!runs.isEmpty() && runs.last().second >= nowMinute - kRunningWithinMinutes) {
        history.takenAh = drawOf(db.minutes(runs.last().first, runs.last().second)).takenAh;
        --ended;
    }
    // The newest ended failure that shows a discharge current gives the load.
    for (int i = ended; i >= 0 && i > ended - kRunsLooked && !history.lastFailureLoadA; --i)
        history.lastFailureLoadA = drawOf(db.minutes(runs.at(i).first, runs.at(i).second)).meanA;
    return history;
}

void FailureHistory::applyTo(BackupConditions *conditions, bool mainsFailedNow) const
{
    conditions->lastFailureLoadA = lastFailureLoadA;
    // A charge already in the conditions is kept.
    if (mainsFailedNow && conditions->discharging && !conditions->takenAh && takenAh)
        conditions->takenAh = takenAh;
}
