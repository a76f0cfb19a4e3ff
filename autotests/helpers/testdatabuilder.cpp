/*
 * Builds archive records from the inside out: block readings go into points, points into a test,
 * and both ready-made series pass through the same functions. Order numbers and point timers are
 * not given by the caller but filled in from list positions and moments as the parts are joined.
 * Nothing here is random or reads the clock, so the same arguments give the same values.
 */
#include "helpers/testdatabuilder.h"

#include <algorithm>
#include <cmath>

QDateTime localMoment(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

UpkbData blockReading(const QString &voltage, const QString &temperature)
{
    UpkbData reading;
    reading.block_voltage = voltage;
    reading.block_temperature = temperature;
    return reading;
}

PointData testPoint(const QDateTime &at, const QString &voltage, const QString &amperage,
                    const QVector<UpkbData> &readings)
{
    PointData point;
    point.datetime = at;
    point.voltage = voltage;
    point.amperage = amperage;
    point.temperature = QStringLiteral("25");
    point.summ_capacity = QStringLiteral("0");
    point.upkb = readings;
    for (int j = 0; j < point.upkb.size(); ++j)
        point.upkb[j].n = quint8(j + 1);
    return point;
}

TestData archivedTest(const QDateTime &begin, quint32 duration, int blocks, const QVector<PointData> &points)
{
    TestData test;
    test.begin_datetime = begin;
    test.duration = duration;
    test.summ_capacity = QStringLiteral("0");
    test.blocks_nb = quint8(blocks);
    // Counts and order numbers are cast to quint8, so a test should hold at most 255 points and
    // 255 blocks; 256 would be stored as 0.
    test.points_count = quint8(points.size());
    test.points = points;
    for (int i = 0; i < test.points.size(); ++i) {
        test.points[i].n = quint8(i + 1);
        // Seconds since the beginning, so a point must not lie before begin: a negative difference
        // would turn into a huge unsigned number.
        test.points[i].test_timer = quint32(begin.secsTo(test.points[i].datetime));
    }
    return test;
}

TestData seriesTest(const QStringList &volts, const QStringList &amps, quint32 duration)
{
    const QDateTime begin = localMoment(2016, 3, 5, 12, 0, 0);
    const int n = std::max(volts.size(), amps.size());
    // With three voltages and one current, point 2 takes amps[min(2, 0)], the only current. Two
    // empty lists give a test without points.
    const auto at = [](const QStringList &list, int i) {
        return list.isEmpty() ? QStringLiteral("0") : list.at(std::min(i, int(list.size()) - 1));
    };
    QVector<PointData> points;
    for (int i = 0; i < n; ++i)
        points << testPoint(begin.addSecs(60 * i), at(volts, i), at(amps, i));
    return archivedTest(begin, duration, 0, points);
}

TestData dischargeTest(int points, int blocks)
{
    const QDateTime begin = localMoment(2016, 3, 5, 9, 7, 3);
    const quint32 duration = 3 * 3600;
    QVector<PointData> list;
    for (int i = 0; i < points; ++i) {
        // The share of the discharge that has passed: five points give 0, 0.25, 0.5, 0.75 and 1. A
        // single point gets 0, which avoids dividing by zero.
        const double f = points > 1 ? double(i) / (points - 1) : 0.0;
        // Voltage drops fast at first, then slowly, then steeply at the end.
        const double shape = 0.35 * f + 0.65 * f * f * f;
        QVector<UpkbData> readings;
        for (int j = 0; j < blocks; ++j) {
            // Spreads the blocks from -0.09 to +0.09 V in steps of 0.03, repeating after seven
            // blocks. The factor (1 + f) doubles the spread by the end, so block 7 finishes at
            // 10.80 + 0.18 = 10.98 V.
            const double spread = (j % 7) * 0.03 - 0.09;
            readings << blockReading(QString::number(12.9 - 2.1 * shape + spread * (1 + f), 'f', 2),
                                     QString::number(20.0 + 10.0 * f + (j % 5) * 0.4, 'f', 1));
        }
        // The controller holds the load current with a little ripple.
        const double current = -10.0 + 0.08 * std::sin(i / 3.0);
        // Halfway, f = 0.5 gives a shape of 0.175 + 0.08125 = 0.25625, so the point lies 5400 s
        // after the beginning at 49.95 V.
        PointData point = testPoint(begin.addSecs(qint64(duration * f)), QString::number(52.0 - 8.0 * shape, 'f', 2),
                                    QString::number(current, 'f', 2), readings);
        point.temperature = QString::number(20.0 + 10.0 * f, 'f', 1);
        point.summ_capacity = QString::number(30.0 * f, 'f', 2);
        list << point;
    }
    TestData test = archivedTest(begin, duration, blocks, list);
    // Replaces the "0" set by archivedTest() and agrees with the last point's 30.0 * f when there
    // are at least two points.
    test.summ_capacity = QStringLiteral("30.00");
    return test;
}
