// The test window's time axis: steps an operator reads at a glance, ticks on
// whole multiples of them, and an explicit step kept as given.

#include "archive/timeofdayscaleengine.h"

#include <qwt_scale_div.h>

#include <QtTest>

class TestTimeOfDayScaleEngine : public QObject
{
    Q_OBJECT

private slots:
    void automaticStep_fallsOnTheClock_data();
    void automaticStep_fallsOnTheClock();
    void explicitStep_isKeptAsGiven();
    void reversedRange_staysReversed();
};

// Each row gives a range in seconds and the ticks expected for it. In the three-hour row the span
// of 11352 s over 8 steps needs at least 1419 s a step, so 1800 is taken; its first multiple
// inside the range is 19 * 1800 = 34200.
void TestTimeOfDayScaleEngine::automaticStep_fallsOnTheClock_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("major");
    QTest::addColumn<double>("firstMajor");
    QTest::addColumn<double>("minor");

    // 09:07:03 − 276 s to 12:07:03 + 276 s: a three-hour discharge test.
    QTest::newRow("three hours") << 32547.0 << 43899.0 << 1800.0 << 34200.0 << 300.0;
    QTest::newRow("one minute") << 100.0 << 160.0 << 10.0 << 100.0 << 2.0;
    QTest::newRow("ten minutes") << 3590.0 << 4210.0 << 120.0 << 3600.0 << 30.0;
    QTest::newRow("a whole day") << 0.0 << 86400.0 << 10800.0 << 0.0 << 3600.0;
    // Seconds run on past 86400 and do not wrap, so the ticks are 86100, 86400 and 86700, with
    // midnight among them.
    QTest::newRow("past midnight") << 86000.0 << 87000.0 << 300.0 << 86100.0 << 60.0;
    QTest::newRow("a week") << 0.0 << 7 * 86400.0 << 86400.0 << 0.0 << 21600.0;
}

void TestTimeOfDayScaleEngine::automaticStep_fallsOnTheClock()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, major);
    QFETCH(double, firstMajor);
    QFETCH(double, minor);

    // At most 8 major steps, and at most 5 minor steps asked for within each. No step size is
    // passed, so the engine picks one.
    const QwtScaleDiv division = TimeOfDayScaleEngine().divideScale(from, to, 8, 5);
    const QList<double> majors = division.ticks(QwtScaleDiv::MajorTick);
    QVERIFY(majors.size() >= 2);
    // Eight steps have nine ends. The whole day reaches this limit, with ticks from 0 to 86400
    // every 10800 s.
    QVERIFY(majors.size() <= 9);
    QCOMPARE(majors.first(), firstMajor);
    for (int i = 1; i < majors.size(); ++i)
        QCOMPARE(majors.at(i) - majors.at(i - 1), major);
    // The bounds stay as asked for and are not widened to the nearest ticks.
    QCOMPARE(division.lowerBound(), from);
    QCOMPARE(division.upperBound(), to);
    const QList<double> minors = division.ticks(QwtScaleDiv::MinorTick);
    QVERIFY(!minors.isEmpty());
    for (double tick : minors) {
        QVERIFY(tick >= from && tick <= to);
        QCOMPARE(std::fmod(tick, minor), 0.0);
        // A minor tick must not repeat a place that already has a major one.
        QVERIFY(!majors.contains(tick));
    }
}

void TestTimeOfDayScaleEngine::explicitStep_isKeptAsGiven()
{
    // The last argument is the step size. The range of 11352 s holds over 1100 steps of 10 s, so
    // the limit of 8 major steps has to give way to it.
    const QwtScaleDiv division = TimeOfDayScaleEngine().divideScale(32547, 43899, 8, 5, 10);
    const QList<double> majors = division.ticks(QwtScaleDiv::MajorTick);
    QVERIFY(majors.size() > 1000);
    QCOMPARE(majors.at(1) - majors.at(0), 10.0);
}

void TestTimeOfDayScaleEngine::reversedRange_staysReversed()
{
    // The "ten minutes" range from the table above, with its ends swapped.
    const QwtScaleDiv division = TimeOfDayScaleEngine().divideScale(4210, 3590, 8, 5);
    QVERIFY(division.isIncreasing() == false);
    // For a reversed scale the lower bound is the one given first, although it is the larger
    // number.
    QCOMPARE(division.lowerBound(), 4210.0);
    QCOMPARE(division.upperBound(), 3590.0);
    QVERIFY(division.ticks(QwtScaleDiv::MajorTick).contains(3600.0));
}

QTEST_GUILESS_MAIN(TestTimeOfDayScaleEngine)

#include "tst_timeofdayscaleengine.moc"
