// The battery's health worked out from archived tests: a table of crafted tests whose
// capacity at 25 °C, per cent and verdict were worked out by hand; each rule at its
// edge (3 h, 90 %, 80 %, a drop of 10 points, the weak-block threshold with and
// without the controller's limit); tests that lack values; the trend and its 80 % date.

#include "health/batteryhealth.h"
#include "health/healthcsv.h"
#include "health/healthtexts.h"
#include "helpers/testdatabuilder.h"

#include <QtTest>

#include <cmath>

namespace {

const QDateTime kStart = QDateTime(QDate(2024, 1, 10), QTime(10, 0), Qt::UTC);

// A discharge test of `hours` with two points, both at `temperature`, drawing 5 A,
// that ends with `endCode` having delivered `capacity`.
TestData craftedTest(const QString &capacity, double hours, const QString &temperature, quint16 endCode = 0)
{
    // Rounds instead of truncating: 3 h 1 s arrives as 3.0 + 1.0 / 3600, and a product a hair
    // under 10801 would be cut to 10800 s and land on the other side of the 3 h rule.
    const quint32 seconds = static_cast<quint32>(std::lround(hours * 3600));
    PointData first = testPoint(kStart, QStringLiteral("52.0"), QStringLiteral("-5.0"));
    PointData last = testPoint(kStart.addSecs(seconds), QStringLiteral("45.6"), QStringLiteral("-5.0"));
    // With the same temperature in both points, their mean is that temperature however the points
    // are weighted.
    first.temperature = last.temperature = temperature;
    first.summ_capacity = QStringLiteral("0");
    // The capacity goes into the last point as well as into the test, so a case can spoil the
    // test's own value and still leave the point's to fall back on.
    last.summ_capacity = capacity;
    // Repeats the duration in the last point, where it is looked up when the test's own duration
    // is zero.
    last.test_timer = seconds;
    TestData test = archivedTest(kStart, seconds, 0, {first, last});
    test.summ_capacity = capacity;
    // Code 0 is assessed as a completed test; the cases below pass 2 and 6 to get one that was
    // stopped early.
    test.end_code = endCode;
    return test;
}

// A completed test on `day` days after the start that measures `percent` of 50 A·h at 25 °C.
TestData testOfPercent(double percent, double day = 0)
{
    // Half of the percentage is the capacity in A·h, since 100 % is 50 A·h: 95 gives 47.500. At 25
    // °C the temperature correction is 1, so the percentage asked for is the one assessed.
    TestData test = craftedTest(QString::number(percent / 2.0, 'f', 3), 10, QStringLiteral("25"));
    // Moves the beginning alone; the points keep their times around kStart. Days may be
    // fractional, as in 365.25, and the 64-bit cast is needed because a year in milliseconds does
    // not fit 32 bits.
    test.begin_datetime = kStart.addMSecs(static_cast<qint64>(day * 24 * 3600 * 1000));
    return test;
}

// One point holding these block voltages at 25 °C.
TestData blockTest(const QStringList &voltages)
{
    QVector<UpkbData> readings;
    for (const QString &voltage : voltages)
        readings << blockReading(voltage, QStringLiteral("25"));
    // The block count is taken from the list, so the single point counts as holding every block
    // until a case changes blocks_nb or the readings.
    TestData test = archivedTest(kStart, 36000, voltages.size(),
                                 {testPoint(kStart, QStringLiteral("48"), QStringLiteral("-5"), readings)});
    test.summ_capacity = QStringLiteral("45");
    return test;
}

// Sets the rated capacity and leaves the other inputs at their defaults, so the controller's block
// limit stays unknown unless a case sets it.
HealthInputs rated(double capacity)
{
    HealthInputs inputs;
    inputs.ratedCapacityAh = capacity;
    return inputs;
}

// As the sole test in its archive it has no previous capacity, so the sharp-drop rule cannot
// affect the verdict.
TestHealth assessedAlone(const TestData &test, const HealthInputs &inputs)
{
    return assessTest({test}, 0, inputs);
}

} // namespace

// The slots share no state: each builds its own tests from the helpers above, so they can run
// singly or in any order. A slot ending in _data fills the rows for the slot of the same name.
class TestBatteryHealth : public QObject
{
    Q_OBJECT

private slots:
    void nearlyFlatTrendGivesNoMonthOf80Percent();
    void capacityVerdictMatchesHandWorkedValues_data();
    void capacityVerdictMatchesHandWorkedValues();
    void capacityFallsBackToLastPointWhenTestHoldsNoNumber();
    void durationComesFromTestTimerWhenZero();
    void meanCurrentIsTakenOverDischargePointsOnly();
    void meanCurrentIsCapacityOverDurationWithoutDischargePoints();
    void temperatureComesFromBlocksWhenBatteryHasNone();
    void unmeasuredTemperatureIsAssumed25AndSaid();
    void incompleteTestIsLowerBoundAndStaysOutOfTrend();
    void unknownRatedCapacityGivesNoPercentAndNoVerdict();
    void testWithoutPointsSaysSoAndNeverMakesUpValues();
    void sharpDropRule_data();
    void sharpDropRule();
    void dropIsMeasuredFromPreviousCompletedTestOnly();
    void assessTestAgreesWithAssessArchive();
    void weakBlockThreshold_data();
    void weakBlockThreshold();
    void blocksAreRankedFromLowest();
    void endVoltagesComeFromLastPointWithEveryBlock();
    void noPointWithEveryBlockSaysSo();
    void hottestBlockAndItsExcessOverMean();
    void trendNeedsTwoCompletedTests();
    void fallingTrendGivesSlopeAndDateOf80Percent_data();
    void fallingTrendGivesSlopeAndDateOf80Percent();
    void risingTrendHasNoDate();
    void texts();
    void csvHoldsOneRowPerTestAndTheTrend();
};

void TestBatteryHealth::capacityVerdictMatchesHandWorkedValues_data()
{
    QTest::addColumn<QString>("capacity");
    QTest::addColumn<double>("hours");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<double>("expectedC25");
    QTest::addColumn<double>("expectedPercent");
    QTest::addColumn<int>("expectedVerdict");

    // Verdicts travel through the table as int, which spares the enum a metatype declaration; the
    // check casts the result in the same way.
    const int normal = int(HealthVerdict::Normal);
    const int attention = int(HealthVerdict::Attention);
    const int replace = int(HealthVerdict::Replace);
    // C25 = C / (1 + λ(θ − 25)), Cn = 50 A·h throughout.
    // 45 / (1 − 0.006·5) = 45 / 0.97 = 46.392 → 92.8 %
    QTest::newRow("45 Ah, 20 °C, 10 h") << "45" << 10.0 << "20" << 46.392 << 92.8 << normal;
    // exactly 3 h takes λ = 0.01: 45 / 0.95 = 47.368 → 94.7 %
    QTest::newRow("3 h exactly: 0.01") << "45" << 3.0 << "20" << 47.368 << 94.7 << normal;
    // one second longer takes λ = 0.006 again
    QTest::newRow("3 h 1 s: 0.006") << "45" << (3.0 + 1.0 / 3600) << "20" << 46.392 << 92.8 << normal;
    // 55 / (1 + 0.01·10) = 50 → 100 %
    QTest::newRow("55 Ah, 35 °C, 2 h") << "55" << 2.0 << "35" << 50.0 << 100.0 << normal;
    // A limit belongs to the better verdict: exactly 90 % is still normal and exactly 80 % still
    // asks for attention. The neighbouring rows sit 0.1 point below each limit.
    QTest::newRow("90 % exactly") << "45" << 10.0 << "25" << 45.0 << 90.0 << normal;
    QTest::newRow("89.9 %") << "44.95" << 10.0 << "25" << 44.95 << 89.9 << attention;
    QTest::newRow("80 % exactly") << "40" << 10.0 << "25" << 40.0 << 80.0 << attention;
    QTest::newRow("79.9 %") << "39.95" << 10.0 << "25" << 39.95 << 79.9 << replace;
    // 44.97 / 50 = 89.94 % → 89.9 %: the verdict follows the shown one decimal
    QTest::newRow("89.94 % shown 89.9") << "44.97" << 10.0 << "25" << 44.97 << 89.9 << attention;
    // 44.98 / 50 = 89.96 % → 90.0 %
    QTest::newRow("89.96 % shown 90.0") << "44.98" << 10.0 << "25" << 44.98 << 90.0 << normal;
}

void TestBatteryHealth::capacityVerdictMatchesHandWorkedValues()
{
    QFETCH(QString, capacity);
    QFETCH(double, hours);
    QFETCH(QString, temperature);
    QFETCH(double, expectedC25);
    QFETCH(double, expectedPercent);
    QFETCH(int, expectedVerdict);

    const TestHealth health = assessedAlone(craftedTest(capacity, hours, temperature), rated(50));
    QVERIFY(health.completed);
    QVERIFY(health.capacity25Ah.has_value());
    // The expected capacities are worked out to three decimals, hence the tolerance: 45 / 0.97 is
    // 46.3917…, written as 46.392.
    QVERIFY(qAbs(*health.capacity25Ah - expectedC25) < 0.001);
    QVERIFY(health.capacityPercent.has_value());
    // Compared without a tolerance of its own because the percentage is already rounded to one
    // decimal: 46.392 / 50 = 92.78 % must come out as 92.8.
    QCOMPARE(*health.capacityPercent, expectedPercent);
    QCOMPARE(int(health.verdict), expectedVerdict);
    // Compares the whole mask, so any further gap reported for a complete test fails here too.
    QCOMPARE(health.gaps, quint32(HealthGap::NoBlocks));  // the crafted tests read no blocks
}

void TestBatteryHealth::capacityFallsBackToLastPointWhenTestHoldsNoNumber()
{
    // Qt's number parser accepts "nan" and "inf" as valid doubles, so a successful conversion is
    // not enough; the value must also be finite before it counts as a capacity.
    for (const QString &text : {QStringLiteral("abc"), QStringLiteral("nan"), QStringLiteral("inf"), QString()}) {
        TestData test = craftedTest(QStringLiteral("40"), 10, QStringLiteral("25"));
        test.summ_capacity = text;
        const TestHealth health = assessedAlone(test, rated(50));
        // With value_or(-1) a missing result fails as a plain mismatch instead of dereferencing an
        // empty optional. The last point still holds 40 A·h, and 40 / 50 = 80 %.
        QCOMPARE(health.deliveredAh.value_or(-1), 40.0);
        QCOMPARE(health.capacityPercent.value_or(-1), 80.0);
    }
    // craftedTest writes the same unreadable text into the test and its last point, so the
    // fallback finds no number either.
    TestData neither = craftedTest(QStringLiteral("x"), 10, QStringLiteral("25"));
    const TestHealth health = assessedAlone(neither, rated(50));
    QVERIFY(!health.deliveredAh);
    QVERIFY(!health.capacity25Ah);
    QVERIFY(!health.capacityPercent);
    QVERIFY(health.hasGap(HealthGap::CapacityNotNumber));
    QCOMPARE(health.verdict, HealthVerdict::NotAssessed);
}

void TestBatteryHealth::durationComesFromTestTimerWhenZero()
{
    TestData test = craftedTest(QStringLiteral("45"), 10, QStringLiteral("20"));
    // The last point's timer still says 36000 s. The coefficient and percentage checked below show
    // that the recovered 10 h also drive the temperature correction: 45 / 0.97 / 50 = 92.8 %.
    test.duration = 0;
    const TestHealth health = assessedAlone(test, rated(50));
    QCOMPARE(health.durationHours.value_or(-1), 10.0);
    QCOMPARE(health.temperatureCoefficient, 0.006);
    QCOMPARE(health.capacityPercent.value_or(-1), 92.8);
}

void TestBatteryHealth::meanCurrentIsTakenOverDischargePointsOnly()
{
    TestData test = craftedTest(QStringLiteral("45"), 10, QStringLiteral("25"));
    test.points[0].amperage = QStringLiteral("-4");
    test.points[1].amperage = QStringLiteral("-6");
    PointData charging = test.points[1];
    charging.amperage = QStringLiteral("3");
    PointData broken = test.points[1];
    broken.amperage = QStringLiteral("nan");
    // Of −4, −6, +3 and nan just the two negative currents count, giving a mean of 5 A reported as
    // a positive number. Counting the charging point would give (4 + 6 − 3) / 3 = 2.33 A.
    test.points << charging << broken;
    QCOMPARE(assessedAlone(test, rated(50)).meanCurrentA.value_or(-1), 5.0);
}

void TestBatteryHealth::meanCurrentIsCapacityOverDurationWithoutDischargePoints()
{
    TestData test = craftedTest(QStringLiteral("45"), 10, QStringLiteral("25"));
    // Zero current is not a discharge, so no point is left to average and the mean becomes 45 A·h
    // / 10 h = 4.5 A.
    for (PointData &point : test.points)
        point.amperage = QStringLiteral("0");
    QCOMPARE(assessedAlone(test, rated(50)).meanCurrentA.value_or(-1), 4.5);
}

void TestBatteryHealth::temperatureComesFromBlocksWhenBatteryHasNone()
{
    // Both points carry an unreadable battery temperature, which leaves the block readings of 28
    // and 32 °C as the source; their mean is 30 °C and counts as measured.
    TestData test = craftedTest(QStringLiteral("45"), 10, QStringLiteral("nan"));
    test.blocks_nb = 2;
    for (PointData &point : test.points)
        point.upkb = {blockReading(QStringLiteral("12"), QStringLiteral("28")),
                      blockReading(QStringLiteral("12"), QStringLiteral("32"))};
    const TestHealth health = assessedAlone(test, rated(50));
    QVERIFY(health.temperatureMeasured);
    QCOMPARE(health.meanTemperatureC, 30.0);
    // 45 / (1 + 0.006·5) = 43.689 → 87.4 %
    QCOMPARE(health.capacityPercent.value_or(-1), 87.4);
    QCOMPARE(health.verdict, HealthVerdict::Attention);
}

void TestBatteryHealth::unmeasuredTemperatureIsAssumed25AndSaid()
{
    // The assumed 25 °C makes the correction 1, so 45 / 50 gives 90.0 %. The figure is still
    // given, but the gap and its sentence must accompany it.
    const TestHealth health = assessedAlone(craftedTest(QStringLiteral("45"), 10, QString()), rated(50));
    QVERIFY(!health.temperatureMeasured);
    QCOMPARE(health.meanTemperatureC, 25.0);
    QVERIFY(health.hasGap(HealthGap::TemperatureNotMeasured));
    QCOMPARE(health.capacityPercent.value_or(-1), 90.0);
    QVERIFY(healthGapTexts(health.gaps).contains(QStringLiteral("Температура не измерялась, принято 25 °C.")));
}

void TestBatteryHealth::incompleteTestIsLowerBoundAndStaysOutOfTrend()
{
    // The middle test stops after 30 A·h, or 60 %. For a completed test that would mean
    // replacement, but here it says merely that the battery holds at least that much.
    const QVector<TestData> tests = {testOfPercent(95, 0), craftedTest(QStringLiteral("30"), 2, QStringLiteral("25"), 2),
                                     testOfPercent(93, 200)};
    const ArchiveHealth archive = assessArchive(tests, rated(50));
    const TestHealth &stopped = archive.tests.at(1);
    QVERIFY(stopped.isLowerBound());
    QCOMPARE(stopped.capacityPercent.value_or(-1), 60.0);
    QCOMPARE(stopped.verdict, HealthVerdict::NotAssessed);
    QCOMPARE(deliveredCapacityText(stopped), QStringLiteral("≥ 30.00 Ач (тест не завершён)"));
    QCOMPARE(capacityPercentText(stopped), QStringLiteral("≥ 60.0 %"));
    QCOMPARE(archive.trend.points.size(), 2);
    // testIndex refers to the place in the archive, not in the trend: the second trend point is
    // the third test, because the stopped one is skipped.
    QCOMPARE(archive.trend.points.at(1).testIndex, 2);
    // Stopped after the battery had already given 95 %: at least normal.
    const TestHealth enough = assessedAlone(craftedTest(QStringLiteral("47.5"), 4, QStringLiteral("25"), 6), rated(50));
    // 47.5 / 50 = 95 %. A lower bound can settle the verdict when it already clears the 90 %
    // limit, unlike the 60 % above.
    QCOMPARE(enough.verdict, HealthVerdict::Normal);
}

void TestBatteryHealth::unknownRatedCapacityGivesNoPercentAndNoVerdict()
{
    const TestHealth health = assessedAlone(craftedTest(QStringLiteral("45"), 10, QStringLiteral("20")), HealthInputs());
    // Temperature correction does not need the rated capacity, so the capacity at 25 °C is still
    // worked out; the percentage and the verdict are what go missing.
    QVERIFY(qAbs(health.capacity25Ah.value_or(-1) - 46.392) < 0.001);
    QVERIFY(!health.capacityPercent);
    QCOMPARE(health.verdict, HealthVerdict::NotAssessed);
    QVERIFY(health.hasGap(HealthGap::RatedCapacityUnknown));
    QCOMPARE(verdictText(health.verdict), QStringLiteral("Нет оценки"));
    // NaN compares false with everything, so a plain check for zero or less would let it through;
    // it has to be treated as an unknown rating.
    QVERIFY(assessArchive({craftedTest(QStringLiteral("45"), 10, QStringLiteral("20"))}, rated(qQNaN()))
                .tests.at(0).hasGap(HealthGap::RatedCapacityUnknown));
}

void TestBatteryHealth::testWithoutPointsSaysSoAndNeverMakesUpValues()
{
    // Four blocks are declared but there are no points, so the block readings are reported as
    // incomplete and not as absent by design.
    TestData empty = archivedTest(kStart, 0, 4, {});
    empty.summ_capacity = QStringLiteral("nan");
    const TestHealth health = assessedAlone(empty, rated(50));
    QVERIFY(health.hasGap(HealthGap::NoPoints));
    QVERIFY(health.hasGap(HealthGap::CapacityNotNumber));
    QVERIFY(health.hasGap(HealthGap::DurationUnknown));
    QVERIFY(health.hasGap(HealthGap::CurrentUnknown));
    QVERIFY(health.hasGap(HealthGap::BlocksIncomplete));
    QVERIFY(!health.deliveredAh && !health.durationHours && !health.meanCurrentA && !health.capacityPercent);
    QVERIFY(!health.blocks.available);
    QCOMPARE(health.verdict, HealthVerdict::NotAssessed);
    // Without a percentage the test has nothing to place on the trend line.
    QCOMPARE(assessArchive({empty}, rated(50)).trend.points.size(), 0);
}

void TestBatteryHealth::sharpDropRule_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("verdict");
    // The limit is exclusive: a fall of exactly 10 points is not sharp.
    QTest::newRow("10 points exactly") << 100.0 << 90.0 << false << int(HealthVerdict::Normal);
    // At 90.0 % the second test would be normal on its own; the fall of 10.1 points is what lowers
    // it to attention.
    QTest::newRow("10.1 points") << 100.1 << 90.0 << true << int(HealthVerdict::Attention);
    QTest::newRow("rising") << 90.0 << 100.0 << false << int(HealthVerdict::Normal);
    // A drop can worsen a verdict but not soften one: 70 % already means replacement and stays so.
    QTest::newRow("drop into replacement stays replacement") << 95.0 << 70.0 << true << int(HealthVerdict::Replace);
}

void TestBatteryHealth::sharpDropRule()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(bool, dropped);
    QFETCH(int, verdict);
    const ArchiveHealth archive = assessArchive({testOfPercent(before, 0), testOfPercent(after, 100)}, rated(50));
    QCOMPARE(archive.tests.at(1).previousCapacityPercent.value_or(-1), before);
    QCOMPARE(archive.tests.at(1).droppedSharply, dropped);
    QCOMPARE(int(archive.tests.at(1).verdict), verdict);
    QVERIFY(!archive.tests.at(0).previousCapacityPercent);
}

void TestBatteryHealth::dropIsMeasuredFromPreviousCompletedTestOnly()
{
    // From 100.5 to 90.0 is a fall of 10.5 points. The stopped test between them shows 10 / 50 =
    // 20 %; taken as the previous value, it would turn the fall into a rise and hide it.
    const QVector<TestData> tests = {testOfPercent(100.5, 0),
                                     craftedTest(QStringLiteral("10"), 1, QStringLiteral("25"), 2),
                                     testOfPercent(90.0, 100)};
    const ArchiveHealth archive = assessArchive(tests, rated(50));
    QCOMPARE(archive.tests.at(2).previousCapacityPercent.value_or(-1), 100.5);
    QVERIFY(archive.tests.at(2).droppedSharply);
    QCOMPARE(archive.tests.at(2).verdict, HealthVerdict::Attention);
}

void TestBatteryHealth::assessTestAgreesWithAssessArchive()
{
    // The mix covers the paths where the two functions could part: a first test, a stopped one, a
    // sharp drop measured across it, and an ordinary fall of 5 points.
    const QVector<TestData> tests = {testOfPercent(100.5, 0), craftedTest(QStringLiteral("10"), 1, QStringLiteral("25"), 2),
                                     testOfPercent(90.0, 100), testOfPercent(85.0, 200)};
    const ArchiveHealth archive = assessArchive(tests, rated(50));
    for (int i = 0; i < tests.size(); ++i) {
        const TestHealth alone = assessTest(tests, i, rated(50));
        QCOMPARE(alone.testIndex, i);
        // Compares the optionals themselves, so a percentage missing on one side alone is a
        // mismatch too.
        QCOMPARE(alone.capacityPercent, archive.tests.at(i).capacityPercent);
        QCOMPARE(alone.verdict, archive.tests.at(i).verdict);
        QCOMPARE(alone.droppedSharply, archive.tests.at(i).droppedSharply);
    }
    // Index 4 is one past the end; the result is an unfilled assessment marked by testIndex −1, so
    // callers must check it before using the rest.
    QCOMPARE(assessTest(tests, 4, rated(50)).testIndex, -1);
}

void TestBatteryHealth::weakBlockThreshold_data()
{
    QTest::addColumn<QStringList>("voltages");
    QTest::addColumn<double>("vdown");  // 0: not known
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QVector<int>>("weak");
    // mean 11.9 V; block 4 is 300 mV below it
    const QStringList fourth = {QStringLiteral("12.0"), QStringLiteral("12.0"), QStringLiteral("12.0"), QStringLiteral("11.6")};
    QTest::newRow("settings 300 mV, 300 below: not weak") << fourth << 300.0 << 300.0 << QVector<int>{};
    QTest::newRow("settings 290 mV: weak") << fourth << 290.0 << 290.0 << QVector<int>{4};
    // 2 % of 11.9 V = 238 mV
    QTest::newRow("no settings: 2 % of the mean") << fourth << 0.0 << 238.0 << QVector<int>{4};
    // mean 10.0 V, 2 % = 200 mV; block 3 exactly 200 mV below, block 4 201 mV
    QTest::newRow("no settings, 2 % exactly: not weak")
        << QStringList{QStringLiteral("10.1"), QStringLiteral("10.1"), QStringLiteral("9.8")} << 0.0 << 200.0 << QVector<int>{};
    // The voltages add up to 30.0 V, so the mean stays 10.0 V and the threshold 200 mV while the
    // third block lies 201 mV below.
    QTest::newRow("no settings, just over 2 %")
        << QStringList{QStringLiteral("10.1005"), QStringLiteral("10.1005"), QStringLiteral("9.799")} << 0.0 << 200.0
        << QVector<int>{3};
}

void TestBatteryHealth::weakBlockThreshold()
{
    QFETCH(QStringList, voltages);
    QFETCH(double, vdown);
    QFETCH(double, threshold);
    QFETCH(QVector<int>, weak);
    HealthInputs inputs = rated(50);
    // A zero in the row leaves the limit unset, which is what selects the 2 % rule;
    // thresholdFromSettings must then be false.
    if (vdown > 0)
        inputs.blockVdownMv = vdown;
    const BlocksHealth blocks = assessedAlone(blockTest(voltages), inputs).blocks;
    QVERIFY(blocks.available);
    QCOMPARE(blocks.thresholdFromSettings, vdown > 0);
    QVERIFY(qAbs(blocks.weakThresholdMv - threshold) < 1e-6);
    QCOMPARE(blocks.weakBlocks, weak);
}

void TestBatteryHealth::blocksAreRankedFromLowest()
{
    const BlocksHealth blocks =
        assessedAlone(blockTest({QStringLiteral("12.1"), QStringLiteral("11.2"), QStringLiteral("12.3"), QStringLiteral("12.0")}),
                      rated(50))
            .blocks;
    // Block numbers start at 1 while the vector of blocks starts at 0 and keeps block order. The
    // ranking runs 11.2, 12.0, 12.1, 12.3 V, which are blocks 2, 4, 1 and 3.
    QCOMPARE(blocks.ranking, (QVector<int>{2, 4, 1, 3}));
    QVERIFY(qAbs(blocks.meanVoltage - 11.9) < 1e-9);
    QCOMPARE(blocks.blocks.at(1).block, 2);
    QVERIFY(qAbs(blocks.blocks.at(1).deviationMv + 700.0) < 1e-6);
    QVERIFY(qAbs(blocks.blocks.at(2).deviationMv - 400.0) < 1e-6);
    // 2 % of the 11.9 V mean is 238 mV; block 2 is 700 mV below it, and the other three lie above
    // the mean.
    QCOMPARE(blocks.weakBlocks, QVector<int>{2});
}

void TestBatteryHealth::endVoltagesComeFromLastPointWithEveryBlock()
{
    TestData test = blockTest({QStringLiteral("12.0"), QStringLiteral("11.0")});
    PointData lacking = test.points.at(0);
    lacking.upkb.removeLast();
    PointData broken = test.points.at(0);
    broken.upkb[0].block_voltage = QStringLiteral("nan");
    // Both spoiled points come after the good one, so the search has to step back past a missing
    // reading and an unreadable one to reach index 0.
    test.points << lacking << broken;
    const TestHealth health = assessedAlone(test, rated(50));
    QVERIFY(health.blocks.available);
    QCOMPARE(health.blocks.pointIndex, 0);
    QCOMPARE(health.blocks.ranking, (QVector<int>{2, 1}));
    QVERIFY(!health.hasGap(HealthGap::BlocksIncomplete));
}

void TestBatteryHealth::noPointWithEveryBlockSaysSo()
{
    TestData test = blockTest({QStringLiteral("12.0"), QStringLiteral("11.0")});
    // Three blocks are now declared while the point holds two readings. The block part becomes
    // unavailable, but the capacity part still gives 45 / 50 = 90 %.
    test.blocks_nb = 3;
    const TestHealth health = assessedAlone(test, rated(50));
    QVERIFY(!health.blocks.available);
    QVERIFY(health.blocks.blocks.isEmpty());
    QVERIFY(health.hasGap(HealthGap::BlocksIncomplete));
    QCOMPARE(health.capacityPercent.value_or(-1), 90.0);
}

void TestBatteryHealth::hottestBlockAndItsExcessOverMean()
{
    TestData test = blockTest({QStringLiteral("12.0"), QStringLiteral("12.0"), QStringLiteral("12.0")});
    PointData later = test.points.at(0);
    later.upkb[0].block_temperature = QStringLiteral("30");
    later.upkb[1].block_temperature = QStringLiteral("36");
    later.upkb[2].block_temperature = QStringLiteral("30");
    PointData cooler = later;
    cooler.upkb[1].block_temperature = QStringLiteral("33");
    // The hottest reading is sought over all points, not just the last: 36 °C in the middle one.
    // Its excess is taken against the mean of that same point, (30 + 36 + 30) / 3 = 32, giving 4
    // °C.
    test.points << later << cooler;
    const BlocksHealth blocks = assessedAlone(test, rated(50)).blocks;
    QVERIFY(blocks.hottestKnown);
    QCOMPARE(blocks.hottestBlock, 2);
    QCOMPARE(blocks.hottestTemperature, 36.0);
    QCOMPARE(blocks.hottestAboveMean, 4.0);
}

void TestBatteryHealth::trendNeedsTwoCompletedTests()
{
    const ArchiveHealth one = assessArchive({testOfPercent(95, 0)}, rated(50));
    QCOMPARE(one.trend.points.size(), 1);
    QVERIFY(!one.trend.hasLine);
    QVERIFY(!one.trend.falling);
    QVERIFY(!one.trend.reaches80.isValid());
    // Two tests on the same moment give no line either.
    QVERIFY(!assessArchive({testOfPercent(95, 0), testOfPercent(90, 0)}, rated(50)).trend.hasLine);
    // Without a rated capacity there is nothing to draw.
    QVERIFY(assessArchive({testOfPercent(95, 0), testOfPercent(90, 10)}, HealthInputs()).trend.points.isEmpty());
}

void TestBatteryHealth::fallingTrendGivesSlopeAndDateOf80Percent_data()
{
    QTest::addColumn<double>("nowYears");
    QTest::addColumn<bool>("soon");
    QTest::addColumn<QString>("sentence");
    // 100, 95, 90 % a year apart: −5 % a year, 80 % four years after the first test.
    QTest::newRow("two years before") << 2.0 << false << "ёмкость 80 % ожидается: январь 2028";
    // The line meets 80 % at day 1461 and this moment is day 1094.75, so 366.25 days remain and
    // the warning must not appear yet.
    QTest::newRow("a year and a day before") << (3.0 - 1.0 / 365.25) << false << "ёмкость 80 % ожидается: январь 2028";
    QTest::newRow("half a year before") << 3.5 << true << "ёмкость 80 % ожидается: январь 2028 — менее чем через год";
    // The within-a-year flag stays set once the date has passed; it is the sentence that changes,
    // from expected to reached.
    QTest::newRow("already passed") << 4.5 << true << "ёмкость 80 % по тренду достигнута: январь 2028";
}

void TestBatteryHealth::fallingTrendGivesSlopeAndDateOf80Percent()
{
    QFETCH(double, nowYears);
    QFETCH(bool, soon);
    QFETCH(QString, sentence);
    HealthInputs inputs = rated(50);
    // The current moment is passed in, so the result does not depend on the day the tests are run.
    inputs.now = kStart.addMSecs(static_cast<qint64>(nowYears * 365.25 * 24 * 3600 * 1000));
    const ArchiveHealth archive =
        assessArchive({testOfPercent(100, 0), testOfPercent(95, 365.25), testOfPercent(90, 730.5)}, inputs);
    const HealthTrend &trend = archive.trend;
    QVERIFY(trend.hasLine);
    QVERIFY(trend.falling);
    QVERIFY(qAbs(trend.slopePercentPerYear + 5.0) < 1e-9);
    QVERIFY(qAbs(trend.percentAt(kStart) - 100.0) < 1e-9);
    // The crossing falls at 10:00 UTC, far from midnight, so a tiny rounding error in the fitted
    // line cannot change the date.
    QCOMPARE(trend.reaches80, kStart.addMSecs(qint64(4 * 365.25 * 24 * 3600 * 1000)).date());
    QCOMPARE(monthYearText(trend.reaches80), QStringLiteral("январь 2028"));
    QCOMPARE(trend.reaches80WithinYear, soon);
    QCOMPARE(reaches80Text(trend), sentence);
}

void TestBatteryHealth::risingTrendHasNoDate()
{
    const ArchiveHealth archive = assessArchive({testOfPercent(90, 0), testOfPercent(95, 365.25)}, rated(50));
    QVERIFY(archive.trend.hasLine);
    QVERIFY(!archive.trend.falling);
    QVERIFY(qAbs(archive.trend.slopePercentPerYear - 5.0) < 1e-9);
    // A rising line meets 80 % somewhere in the past, which says nothing about wear, so no date is
    // given.
    QVERIFY(!archive.trend.reaches80.isValid());
    QVERIFY(!archive.trend.reaches80WithinYear);
}

void TestBatteryHealth::texts()
{
    QCOMPARE(verdictText(HealthVerdict::Normal), QStringLiteral("Норма"));
    QCOMPARE(verdictText(HealthVerdict::Attention), QStringLiteral("Требует внимания"));
    QCOMPARE(verdictText(HealthVerdict::Replace), QStringLiteral("Замена"));
    const TestHealth health = assessedAlone(craftedTest(QStringLiteral("45"), 10, QStringLiteral("20")), rated(50));
    QCOMPARE(deliveredCapacityText(health), QStringLiteral("45.00 Ач"));
    QCOMPARE(capacityPercentText(health), QStringLiteral("92.8 %"));
    QCOMPARE(monthYearText(QDate(2027, 3, 1)), QStringLiteral("март 2027"));
}

void TestBatteryHealth::csvHoldsOneRowPerTestAndTheTrend()
{
    HealthInputs inputs = rated(50);
    inputs.now = kStart;
    const QVector<TestData> tests = {testOfPercent(100, 0), craftedTest(QStringLiteral("30"), 2, QStringLiteral("25"), 2),
                                     testOfPercent(95, 365.25)};
    const QByteArray csv = buildHealthCsv(assessArchive(tests, inputs));
    // The file opens with the three-byte UTF-8 mark, which spreadsheets use to recognise the
    // encoding; it is cut off below so that the first header can be compared.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QVERIFY(lines.at(0).startsWith(QStringLiteral("№;Начало;Окончание;C, Ач;")));
    // Counting separators against the header catches a missing column as well as a stray semicolon
    // inside a field.
    const int columns = lines.at(0).count(QLatin1Char(';'));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(lines.at(i).count(QLatin1Char(';')), columns);
    QVERIFY(lines.at(1).contains(QStringLiteral(";100.0;Норма;")));
    QVERIFY(lines.at(2).contains(QStringLiteral(";Прерван пользователем;30.00;нет;")));
    QCOMPARE(lines.at(4), QString());
    QCOMPARE(lines.at(5), QStringLiteral("Тренд, % в год;-5.0"));
    QCOMPARE(lines.at(6), QStringLiteral("Ёмкость 80 %;январь 2028"));
    // The current moment is kStart, four years before the expected date, hence "нет".
    QCOMPARE(lines.at(7), QStringLiteral("Менее чем через год;нет"));
}

QTEST_GUILESS_MAIN(TestBatteryHealth)
// Two capacities a hair apart: the line meets 80 % some 10^30 years away, past any date.
void TestBatteryHealth::nearlyFlatTrendGivesNoMonthOf80Percent()
{
    // Assessments are filled in by hand because assessTest rounds the percentage to one decimal,
    // which would make the two capacities equal and the line flat.
    TestHealth first;
    first.testIndex = 0;
    first.completed = true;
    first.begin = kStart;
    first.capacityPercent = 100.0;
    TestHealth second = first;
    second.testIndex = 1;
    second.begin = kStart.addDays(365);
    // The closest double below 100, about 1.4·10^-14 smaller: the least fall that two such
    // percentages can show.
    second.capacityPercent = std::nextafter(100.0, 0.0);
    const QVector<TestHealth> tests{first, second};
    const HealthTrend trend = healthTrend(tests, kStart.addDays(400));
    QVERIFY(trend.falling);
    QVERIFY(!trend.reaches80.isValid());
    // A distance too large for a date must not wrap round into the past, or the text would claim
    // that 80 % had already been reached.
    QVERIFY(!trend.reached80);
    QVERIFY(!trend.reaches80WithinYear);
    QCOMPARE(reaches80Text(trend), QStringLiteral("ёмкость 80 % ожидается: —"));
}

#include "tst_batteryhealth.moc"
