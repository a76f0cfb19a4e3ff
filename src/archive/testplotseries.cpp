/*
 * Turns the text readings of one test into numeric series against a shared time axis. The points'
 * times are sorted and cut into runs wherever two neighbours lie more than a day apart, and the
 * chosen run fixes both day zero and the range in mainTimes. Points inside and outside that run
 * are then converted with the same day zero, so curves and axis range agree. The range helpers at
 * the end work on plain numbers and do not look at the test.
 */
#include "archive/testplotseries.h"

#include "documents/controllernumber.h"

#include <algorithm>
#include <cmath>

namespace {

// Points further apart than this belong to different runs of the controller's clock.
constexpr qint64 kLongestGapSeconds = 86400;

// Adds calendar days to the clock reading instead of counting elapsed seconds, so axis labels keep
// to local clock time across a daylight-saving change. With firstDay on 1 May, 2 May 00:10:00
// gives 86400 + 600 = 87000; a moment before firstDay gives a negative number.
double secondsAfter(const QDate &firstDay, const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const QTime t = local.time();
    return double(firstDay.daysTo(local.date())) * 86400.0 + t.hour() * 3600.0 + t.minute() * 60.0 + t.second();
}

struct TimeRun
{
    qint64 first = 0;
    qint64 last = 0;
    int points = 0;
};

// Zero while moment lies within the run, both ends included; otherwise the seconds to the nearer
// end.
qint64 distanceToRun(const TimeRun &run, qint64 moment)
{
    return moment < run.first ? run.first - moment : (moment > run.last ? moment - run.last : 0);
}

// The run with the most points; between equal runs the one nearest the test's start.
TimeRun mainRun(QVector<qint64> moments, qint64 begin)
{
    // moments is this function's own copy, so sorting leaves the caller's order alone. It must not
    // be empty, because first() is read next.
    std::sort(moments.begin(), moments.end());
    // Starts with no points, so the first run considered replaces it.
    TimeRun best;
    TimeRun current{moments.first(), moments.first(), 0};
    auto consider = [&best, begin](const TimeRun &run) {
        if (run.points > best.points
            || (run.points == best.points && distanceToRun(run, begin) < distanceToRun(best, begin)))
            best = run;
    };
    for (const qint64 moment : moments) {
        // The gap is measured from the previous moment, not from the start of the run, so a run
        // may last many days. A gap of exactly 86400 s does not split it.
        if (moment - current.last > kLongestGapSeconds) {
            consider(current);
            current = TimeRun{moment, moment, 0};
        }
        current.last = moment;
        ++current.points;
    }
    // No gap follows the last run to close it, so it is weighed here.
    consider(current);
    return best;
}

TimeRun mainRunOf(const TestData &test)
{
    QVector<qint64> moments;
    moments.reserve(test.points.size());
    for (const PointData &point : test.points)
        moments.append(point.datetime.toSecsSinceEpoch());
    return mainRun(moments, test.begin_datetime.toSecsSinceEpoch());
}

QDateTime localMoment(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime);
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
    // mainRun() cannot take an empty list. The block vectors already have their size, so a caller
    // can index them even now.
    if (n == 0)
        return series;
    const TimeRun run = mainRunOf(test);
    const QDate firstDay = localMoment(run.first).date();
    series.mainTimes = {secondsAfter(firstDay, localMoment(run.first)), secondsAfter(firstDay, localMoment(run.last))};
    for (const PointData &point : test.points) {
        const double time = secondsAfter(firstDay, point.datetime);
        series.times.append(time);
        series.volts.append(controllerNumber(point.voltage));
        series.amps.append(controllerNumber(point.amperage));
        // Readings beyond blocks are dropped, and a point with fewer leaves the later series
        // shorter. That is why block samples carry their own time instead of sharing times by
        // index.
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
    // The factor depends on the sign so that the limit moves outwards: -10 and 5 give -11 and 5.5.
    // For 1 and 10 the lower limit 0.9 is within 2 of zero and becomes -2.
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
