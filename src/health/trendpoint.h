#pragma once

#include <QDateTime>

// One completed test on the capacity trend.
struct TrendPoint
{
    int testIndex = -1;
    QDateTime begin;
    double capacityPercent = 0;
};
