#pragma once

#include "documents/testdata.h"

#include <QPointF>
#include <QVector>

// A plot range from the smallest and largest value.
struct AxisRange
{
    double lower = 0;
    double upper = 0;
};

// The numbers the test window plots, taken from the controller's texts: each
// point's time (seconds after local midnight of the day the test's main run of
// points starts, so a test running past midnight keeps counting up), battery
// voltage and current, and per battery block the points that carry a reading
// of that block.
struct TestPlotSeries
{
    QVector<double> times;
    // The earliest and latest time of the main run of points: the longest run in
    // which no point is more than a day from the next, so that a point whose
    // time is missing (1970) or a controller clock moved by days does not
    // stretch the time axis over years.
    AxisRange mainTimes;
    QVector<double> volts;
    QVector<double> amps;
    QVector<QVector<QPointF>> blockVolts;
    QVector<QVector<QPointF>> blockTemps;
};

// blocks is the number of battery blocks the test names; a point without a
// reading of some block leaves that block's series out at that point.
TestPlotSeries testPlotSeries(const TestData &test, int blocks);

// Voltage and temperature axes: 10 % below the smallest value and 10 % above
// the largest, taken as plain factors whatever the sign.
AxisRange marginRange(double smallest, double largest);

// The current axis: 10 % of room away from zero on each side, and never less
// than -2 to 2 A so that a resting battery does not magnify noise.
AxisRange currentRange(double smallest, double largest);

// Smallest and largest y of a series (which must not be empty).
AxisRange valueRange(const QVector<QPointF> &series);
