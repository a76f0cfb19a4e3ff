#pragma once

#include "health/trendpoint.h"

#include <QDate>
#include <QDateTime>
#include <QVector>

// The battery's capacity across the completed tests: a least-squares line through
// capacity against start date, and when it falls, the month it reaches 80 %.
struct HealthTrend
{
    QVector<TrendPoint> points;       // completed tests with a capacity, oldest first
    bool hasLine = false;             // two tests or more on different dates
    double slopePercentPerYear = 0;
    QDateTime origin;                 // the first point's start
    double originPercent = 0;         // the line's value there
    bool falling = false;             // slope below zero
    QDate reaches80;                  // the date the line crosses 80 %, when falling
    bool reaches80WithinYear = false; // that date less than a year after now (or passed)
    bool reached80 = false;           // that date already passed

    // The line's value at a moment; 0 without a line.
    double percentAt(const QDateTime &moment) const;
};
