/*
 * Turns daily float deviations into one verdict per block. The threshold is settled once for the
 * whole report, then each block's usable days become a list of points that is judged separately.
 * The trend is worked out first and a run of days beyond the threshold overrides it, so a block
 * that meets both tests is reported as beyond. Days must come oldest first, because the last
 * element is taken as the newest throughout.
 */
#include "health/floatdrift.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

bool beyond(double y, double thresholdMv, BlockDrift::Direction direction)
{
    return direction == BlockDrift::Direction::Below ? y < -thresholdMv : y > thresholdMv;
}

std::optional<double> keptThreshold(const QVector<FloatDay> &days)
{
    // Searches from the newest day back, so a later setting wins over older ones; -1 days are
    // skipped, while a kept 0 counts as known.
    for (auto it = days.crbegin(); it != days.crend(); ++it)
        if (it->blockVdown >= 0)
            return double(it->blockVdown);
    return std::nullopt;
}

}  // namespace

FloatDriftReport FloatDrift::assess(const QVector<FloatDay> &days, std::optional<double> thresholdMv)
{
    FloatDriftReport report;
    report.thresholdMv = thresholdMv ? thresholdMv : keptThreshold(days);
    report.days = days.size();
    if (days.isEmpty())
        return report;
    report.lastDay = days.constLast().day;
    int blocks = 0;
    for (const FloatDay &day : days)
        blocks = std::max(blocks, int(day.deviationsMv.size()));
    for (int b = 0; b < blocks; ++b) {
        QVector<Point> points;
        // A day without readings for this block is dropped, not entered as zero, so it neither
        // breaks a run nor bends the trend line. Wherever counts has an entry, deviationsMv must
        // have one too.
        for (const FloatDay &day : days)
            if (b < day.counts.size() && day.counts.at(b) > 0)
                points.append(Point{day.day.toJulianDay(), day.deviationsMv.at(b)});
        report.blocks.append(judge(b + 1, points, report.thresholdMv));
    }
    return report;
}

BlockDrift FloatDrift::judge(int block, const QVector<Point> &points, std::optional<double> thresholdMv)
{
    BlockDrift drift;
    drift.block = block;
    if (points.isEmpty())
        return drift;
    drift.deviationMv = points.constLast().y;
    // Runs even without a threshold, so the slope is still reported then. It also sets a
    // provisional state, which the checks below may replace.
    judgeTrend(points, thresholdMv, &drift);
    if (points.size() < kRowDays) {
        drift.state = BlockDrift::State::TooFewDays;
        drift.expected = QDate();
    } else if (!thresholdMv) {
        drift.state = BlockDrift::State::NoThreshold;
    } else if (judgeRow(points, *thresholdMv, &drift)) {
        drift.state = BlockDrift::State::Beyond;
        drift.expected = QDate();
    }
    return drift;
}

// The last kRowDays days all beyond on one side; the run is followed back for its start.
bool FloatDrift::judgeRow(const QVector<Point> &points, double thresholdMv, BlockDrift *drift)
{
    const BlockDrift::Direction side = points.constLast().y < 0 ? BlockDrift::Direction::Below
                                                                : BlockDrift::Direction::Above;
    // Walks back while days stay beyond on the newest day's side. With a threshold of 200 and
    // values -50, -210, -220, -230, it stops at index 1: three days, starting at the second.
    int first = points.size();
    while (first > 0 && beyond(points.at(first - 1).y, thresholdMv, side))
        --first;
    if (points.size() - first < kRowDays)
        return false;
    drift->direction = side;
    drift->since = QDate::fromJulianDay(points.at(first).x);
    return true;
}

// The least-squares line through the days of the window; flagged as approaching when
// it reaches the threshold on its side within the horizon (or already has).
void FloatDrift::judgeTrend(const QVector<Point> &points, std::optional<double> thresholdMv, BlockDrift *drift)
{
    drift->state = BlockDrift::State::Steady;
    const qint64 last = points.constLast().x;
    double n = 0, sx = 0, sy = 0;
    for (const Point &p : points) {
        if (p.x > last - kTrendWindowDays) {
            n += 1;
            // Counting days from the newest one puts that day at 0 and keeps the squares small;
            // the line is later read at 0 for the same reason.
            sx += p.x - last;
            sy += p.y;
        }
    }
    if (n < kLeastTrendDays)
        return;
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const Point &p : points) {
        if (p.x > last - kTrendWindowDays) {
            sxx += (p.x - last - mx) * (p.x - last - mx);
            sxy += (p.x - last - mx) * (p.y - my);
        }
    }
    const double slope = sxy / sxx;  // mV a day
    // Days all alike or values beyond any battery's give no line to follow.
    if (!std::isfinite(slope))
        return;
    drift->trendMvPerWeek = slope * 7.0;
    if (!thresholdMv || slope == 0.0)
        return;
    const double now = my + slope * (0.0 - mx);
    const double target = slope > 0 ? *thresholdMv : -*thresholdMv;
    // At 150 mV, rising 5 mV a day towards 200, this gives 10 days. A negative result means the
    // line is already past the threshold; it passes the check below and is dated to the last day.
    const double daysToReach = (target - now) / slope;
    if (!std::isfinite(daysToReach) || daysToReach > kHorizonDays)
        return;
    drift->state = BlockDrift::State::Approaching;
    drift->direction = slope > 0 ? BlockDrift::Direction::Above : BlockDrift::Direction::Below;
    // Within the horizon, and not before today: the whole number of days fits.
    drift->expected = QDate::fromJulianDay(last + qint64(std::max(0.0, std::ceil(daysToReach))));
}
