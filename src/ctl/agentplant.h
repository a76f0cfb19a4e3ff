#pragma once

#include "documents/livestate.h"
#include "documents/metricspage.h"
#include "documents/backupresult.h"
#include "health/floatdriftreport.h"
#include "health/healthverdict.h"

#include <QString>
#include <QVector>

#include <optional>

// One plant as its agent's metrics page shows it, for a check made from the agent's view
// instead of the line the agent holds: the live state's figures and flags, the backup
// time, the last completed test's verdict by its capacity and the blocks the agent flags
// for float drift.
struct AgentPlant
{
    QString serial;
    QString controller;
    LiveState state;
    // Unavailable (gap NoKeptArchive) when the agent gives no backup time.
    BackupResult backup;
    std::optional<HealthVerdict> verdict;
    FloatDriftReport drift;

    // The plant named by its section (controller label) or serial, or the only one on
    // the page; false with the operator's reason (not on the page, several and none named,
    // the agent not on the line, no live state).
    static bool fromPage(const QVector<MetricsPage::Sample> &samples, const QString &wanted, AgentPlant *plant, QString *why);
};
