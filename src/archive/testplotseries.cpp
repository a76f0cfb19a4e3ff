#include "archive/testplotseries.h"

#include "documents/controllernumber.h"

#include <algorithm>
#include <cmath>

namespace {

double secondsAfter(const QDate &firstDay, const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const QTime t = local.time();
    return double(firstDay.daysTo(local.date())) * 86400.0 + t.hour() * 3600.0 + t.minute() * 60.0 + t.second();
}

} // namespace

TestPlotSeries testPlotSeries(const TestData &test, int blocks)
{
    TestPlotSeries series;
    const int n = test.points.size();
    series.times.reserve(n);
    series.volts.reserve(n);
    series.amps.reserve(n);
    series.blockVolts.resize(blocks);
    series.blockTemps.resize(blocks);
    if (n == 0)
        return series;
    const QDate firstDay = test.points.first().datetime.toLocalTime().date();
    for (const PointData &point : test.points) {
        const double time = secondsAfter(firstDay, point.datetime);
        series.times.append(time);
        series.volts.append(controllerNumber(point.voltage));
        series.amps.append(controllerNumber(point.amperage));
        const int readings = std::min(blocks, int(point.upkb.size()));
        for (int j = 0; j < readings; ++j) {
            const UpkbData &reading = point.upkb.at(j);
            series.blockVolts[j].append(QPointF(time, controllerNumber(reading.block_voltage)));
            series.blockTemps[j].append(QPointF(time, controllerNumber(reading.block_temperature)));
        }
    }
    return series;
}

AxisRange marginRange(double smallest, double largest)
{
    return {smallest * 0.9, largest * 1.1};
}

AxisRange currentRange(double smallest, double largest)
{
    const double lower = smallest > 0 ? smallest * 0.9 : smallest * 1.1;
    const double upper = largest > 0 ? largest * 1.1 : largest * 0.9;
    return {std::abs(lower) > 2 ? lower : -2.0, std::abs(upper) > 2 ? upper : 2.0};
}

AxisRange valueRange(const QVector<QPointF> &series)
{
    const auto [low, high] = std::minmax_element(series.cbegin(), series.cend(),
                                                 [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    return {low->y(), high->y()};
}
