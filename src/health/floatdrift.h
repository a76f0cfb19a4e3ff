#pragma once

#include "health/blockdrift.h"
#include "health/floatdriftreport.h"
#include "health/floatday.h"

#include <QVector>

#include <optional>

// Judges each block's voltage on float charge against the mean of the blocks. A block
// whose daily mean deviation stays beyond the threshold on the last three plant days
// of float, or whose least-squares trend over the last thirty days reaches the
// threshold within thirty days, is flagged; below and above the mean alike. Days
// without float (a test, a mains failure, an equalizing charge all day long) are left
// out: they neither count nor break a row.
class FloatDrift
{
public:
    static constexpr int kRowDays = 3;
    static constexpr int kTrendWindowDays = 30;
    static constexpr int kHorizonDays = 30;
    // Fewer days of float than this in the window give no trend: a line through a
    // few days follows their noise, not the block.
    static constexpr int kLeastTrendDays = 7;

    // days oldest first, as HistoryDatabase::floatDays gives them. threshold: the
    // operator's, else the newest kept with the records.
    static FloatDriftReport assess(const QVector<FloatDay> &days, std::optional<double> thresholdMv = std::nullopt);

private:
    struct Point
    {
        qint64 x;  // the day's Julian day number
        double y;  // mV
    };

    static BlockDrift judge(int block, const QVector<Point> &points, std::optional<double> thresholdMv);
    static bool judgeRow(const QVector<Point> &points, double thresholdMv, BlockDrift *drift);
    static void judgeTrend(const QVector<Point> &points, std::optional<double> thresholdMv, BlockDrift *drift);
};
