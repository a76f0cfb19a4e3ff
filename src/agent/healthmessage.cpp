/*
 * Builds the health message from the archived tests: the assessment of the last completed one, a
 * capacity point for each completed test that has a capacity, and the slope of a straight line
 * through those points. Each test is assessed anew from the whole list on each call.
 */
#include "agent/healthmessage.h"

#include "agent/testassessment.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

const double kSecondsPerYear = 365.25 * 24 * 3600;

// Least-squares slope of capacity against time, in per cent a year; empty below two dates.
QJsonValue slopePerYear(const QVector<QPair<double, double>> &points)
{
    if (points.size() < 2)
        return QJsonValue();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &p : points) {
        sx += p.first;
        sy += p.second;
        sxx += p.first * p.first;
        sxy += p.first * p.second;
    }
    const double n = points.size();
    // Zero when the tests share one start time; no line can be fitted then, and the division below
    // would fail.
    const double spread = n * sxx - sx * sx;
    if (spread <= 0)
        return QJsonValue();
    // The slope per second, scaled to a year. With 100 at time 0 and 95 a year Y later, spread is
    // Y² and the numerator 190Y - 195Y = -5Y, which gives -5 per cent a year.
    return (n * sxy - sx * sy) / spread * kSecondsPerYear;
}

}  // namespace

QJsonObject healthMessage(const QVector<TestData> &tests, double ratedCapacityAh)
{
    QJsonObject json;
    const int last = lastCompletedTest(tests);
    if (last >= 0) {
        QJsonObject latest = assessmentJson(assessArchivedTest(tests, last, ratedCapacityAh));
        latest.insert(QStringLiteral("start"), tests.at(last).begin_datetime.toUTC().toString(Qt::ISODate));
        json.insert(QStringLiteral("latest"), latest);
    } else {
        json.insert(QStringLiteral("latest"), QJsonValue());
    }
    QJsonArray trend;
    QVector<QPair<double, double>> points;
    for (int i = 0; i < tests.size(); ++i) {
        const TestAssessment assessment = assessArchivedTest(tests, i, ratedCapacityAh);
        // A test without a capacity is left out of both trend and points, so the slope belongs to
        // exactly the points sent. The test under "latest" can therefore be absent from the trend.
        if (!assessment.completed || !assessment.capacityPercent)
            continue;
        QJsonObject point;
        point.insert(QStringLiteral("start"), tests.at(i).begin_datetime.toUTC().toString(Qt::ISODate));
        point.insert(QStringLiteral("capacity_percent"), *assessment.capacityPercent);
        trend.append(point);
        points.append({double(tests.at(i).begin_datetime.toSecsSinceEpoch()), *assessment.capacityPercent});
    }
    json.insert(QStringLiteral("trend"), trend);
    json.insert(QStringLiteral("slope_percent_per_year"), slopePerYear(points));
    return json;
}
