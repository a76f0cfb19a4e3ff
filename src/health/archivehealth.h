#pragma once

#include "health/healthtrend.h"
#include "health/testhealth.h"

#include <QVector>

// The whole archive assessed: each test in archive order, and the trend.
struct ArchiveHealth
{
    QVector<TestHealth> tests;
    HealthTrend trend;
};
