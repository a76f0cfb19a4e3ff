// The backup time and state of charge worked out by hand for a small battery: a test at
// 10 A that delivered 100 A·h at 25 °C over ten hours, its voltage falling 0.08 V with
// every ampere-hour from 50 V. Each row changes one thing: the load (Peukert's 1.15),
// the temperature (0.6 % a degree for a long discharge), the age (the trend), the charge
// already taken, and the archives that give no estimate.

#include "documents/plantvariables.h"
#include "health/backupestimate.h"
#include "documents/backuptexts.h"
#include "helpers/testdatabuilder.h"

#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

// UTC keeps every added day at exactly 86400 s, with no clock change to disturb the trend figures.
const QDateTime kBegin = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// A discharge at `current` A that delivered `capacity` A·h at `temperature`, with a point
// every tenth of it; `endCode` 0 is «Успех».
TestData testOf(double current, double capacity, const QDateTime &begin = kBegin, double temperature = 25,
                quint16 endCode = 0)
{
    // 100 A·h at 10 A gives 36000 s, so the points below stand 3600 s and 10 A·h apart.
    const double seconds = capacity / current * 3600.0;
    QVector<PointData> points;
    // Both ends are included, which makes eleven points: the last one carries the full capacity
    // and the end voltage.
    for (int i = 0; i <= 10; ++i) {
        const double taken = capacity * i / 10.0;
        // The voltage falls by 8 V over the whole discharge whatever the capacity, from 50 V to 42
        // V. The current is written negative, as a discharge is in the conditions below.
        PointData point = testPoint(begin.addSecs(qint64(seconds * i / 10.0)),
                                    QString::number(50.0 - 0.08 * taken * 100.0 / capacity, 'f', 3),
                                    QString::number(-current, 'f', 3));
        point.summ_capacity = QString::number(taken, 'f', 3);
        point.temperature = QString::number(temperature, 'f', 1);
        point.test_timer = quint32(seconds * i / 10.0);
        points.append(point);
    }
    // The duration is rounded to a whole second, since capacities such as 114.87 A·h at 5 A do not
    // give one.
    TestData test = archivedTest(begin, quint32(std::lround(seconds)), 0, points);
    test.summ_capacity = QString::number(capacity, 'f', 3);
    test.end_code = endCode;
    return test;
}

// One day after kBegin the ten-hour test is over, and so is the unfinished one that starts 20
// hours in and lasts three. No load is set, so the estimate has to choose one itself.
BackupConditions onFloat()
{
    BackupConditions conditions;
    conditions.now = kBegin.addDays(1);
    conditions.temperatureC = 25.0;
    return conditions;
}

// Takes the load as a positive number and stores it negative.
BackupConditions discharging(double current, double temperature = 25)
{
    BackupConditions conditions = onFloat();
    conditions.discharging = true;
    conditions.currentA = -current;
    conditions.temperatureC = temperature;
    // Zero means that nothing has been taken yet, which differs from an unset value: the row that
    // resets it has to fall back on the voltage.
    conditions.takenAh = 0.0;
    return conditions;
}

} // namespace

// Qt Test carries column values in QVariant, so the types used in addColumn and QFETCH must be
// declared as metatypes before the functions that use them.
Q_DECLARE_METATYPE(QVector<TestData>)
Q_DECLARE_METATYPE(BackupConditions)
Q_DECLARE_METATYPE(BackupBasis)

class TestBackupEstimate : public QObject
{
    Q_OBJECT

private slots:
    void backupTimeIsWorkedOutByHand_data();
    void backupTimeIsWorkedOutByHand();
    void bandHoldsTheTestsOwnUncertainty();
    void noCompletedTestGivesNoEstimateWithTheReason_data();
    void noCompletedTestGivesNoEstimateWithTheReason();
    void dischargeWithoutCurrentGivesNoEstimate();
    void curveIsTheTestsVoltageAgainstChargeTaken();
    void figuresNoIntegerHoldsAreLeftOut();
    void durationsReadInHoursAndMinutes_data();
    void durationsReadInHoursAndMinutes();
    void lineSaysWhichLoadItIsFor();
};

// Each row gives the tests, the conditions and the expected basis, seconds, charge and exponent.
// The exponent is 1.15 wherever the tests share one current and so can't show their own.
void TestBackupEstimate::backupTimeIsWorkedOutByHand_data()
{
    QTest::addColumn<QVector<TestData>>("tests");
    QTest::addColumn<BackupConditions>("conditions");
    QTest::addColumn<BackupBasis>("basis");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("charge");
    QTest::addColumn<double>("exponent");

    const QVector<TestData> one{testOf(10, 100)};
    // 100 A·h / 10 A.
    QTest::newRow("float, at the test's own current") << one << onFloat() << BackupBasis::TestCurrent << 36000.0
                                                       << 100.0 << 1.15;
    // Same time as on float, but the basis must now name the measured current.
    QTest::newRow("mains failure at the test's current") << one << discharging(10) << BackupBasis::PresentCurrent
                                                          << 36000.0 << 100.0 << 1.15;
    // 100 × (10/20)^0.15 = 90.125 A·h over 20 A = 4.50625 h.
    QTest::newRow("20 A, Peukert 1.15") << one << discharging(20) << BackupBasis::PresentCurrent << 16222.5 << 100.0
                                        << 1.15;
    // 100 × (1 + 0.006 × (15 − 25)) = 94 A·h.
    QTest::newRow("15 °C") << one << discharging(10, 15) << BackupBasis::PresentCurrent << 33840.0 << 100.0 << 1.15;
    // 100 % a year ago, 95 % now: the line says 90 % a year on, 90/95 of the newest test's 95 A·h.
    BackupConditions aYearOn = discharging(10);
    // 730 days after the first test, 90 A·h at 10 A last 9 h, or 32400 s. The charge stays at 100
    // %, because fade lowers the capacity and not the share of it that is left.
    aYearOn.now = kBegin.addDays(2 * 365);
    QTest::newRow("10 % fade along the trend")
        << QVector<TestData>{testOf(10, 100), testOf(10, 95, kBegin.addDays(365))} << aYearOn
        << BackupBasis::PresentCurrent << 32400.0 << 100.0 << 1.15;
    // 40 of 100 A·h counted as taken: 60 A·h left.
    BackupConditions counted = discharging(10);
    // The charge is the remaining share, 60 %, and 60 A·h at 10 A last 6 h, or 21600 s.
    counted.takenAh = 40.0;
    QTest::newRow("partial discharge, counted") << one << counted << BackupBasis::PresentCurrent << 21600.0 << 60.0
                                                << 1.15;
    // 46.8 V is where the test stood after 40 A·h.
    BackupConditions byVoltage = discharging(10);
    // With the count gone, only the voltage can place the battery on the test's curve: 50 − 0.08 ×
    // 40 = 46.8 V. The result must equal that of the counted row.
    byVoltage.takenAh.reset();
    byVoltage.voltageV = 46.8;
    QTest::newRow("partial discharge, by the curve") << one << byVoltage << BackupBasis::PresentCurrent << 21600.0
                                                     << 60.0 << 1.15;
    // Float after a failure that drew 20 A: the 20 A row's time.
    BackupConditions remembered = onFloat();
    // This load is given as a positive number, unlike currentA during a discharge.
    remembered.lastFailureLoadA = 20.0;
    QTest::newRow("float, load of the last mains failure") << one << remembered << BackupBasis::LastMainsFailureLoad
                                                           << 16222.5 << 100.0 << 1.15;
    // 5 A gave 100 × 2^0.2 = 114.87 A·h, 10 A gave 100: exponent 1.2; at 20 A 100 × 0.5^0.2 = 87.055 A·h.
    QTest::newRow("exponent from two tests at different currents")
        << QVector<TestData>{testOf(5, 100 * std::pow(2.0, 0.2)), testOf(10, 100)} << discharging(20)
        << BackupBasis::PresentCurrent << 100 * std::pow(0.5, 0.2) / 20 * 3600 << 100.0 << 1.2;
    // A later test that did not reach the end voltage does not replace the completed one.
    QTest::newRow("a later unfinished test is passed over")
        << QVector<TestData>{testOf(10, 100), testOf(10, 30, kBegin.addSecs(3600 * 20), 25, 2)} << discharging(10)
        << BackupBasis::PresentCurrent << 36000.0 << 100.0 << 1.15;
}

void TestBackupEstimate::backupTimeIsWorkedOutByHand()
{
    QFETCH(QVector<TestData>, tests);
    QFETCH(BackupConditions, conditions);
    QFETCH(BackupBasis, basis);
    QFETCH(double, seconds);
    QFETCH(double, charge);
    QFETCH(double, exponent);

    const BackupResult result = BackupEstimate(tests, HealthInputs()).estimate(conditions);
    QVERIFY(result.available);
    QCOMPARE(result.basis, basis);
    // Capacities pass through text with three decimals, and 0.001 A·h at 10 A is 0.36 s, so an
    // exact match can't be asked for.
    QVERIFY2(std::abs(result.seconds - seconds) < 1.0, qPrintable(QString::number(result.seconds, 'f', 2)));
    // Must come before the dereference below: QVERIFY leaves the function when the value is
    // absent.
    QVERIFY(result.chargePercent.has_value());
    QVERIFY2(std::abs(*result.chargePercent - charge) < 0.01, qPrintable(QString::number(*result.chargePercent)));
    QVERIFY2(std::abs(result.peukertExponent - exponent) < 1e-4, qPrintable(QString::number(result.peukertExponent)));
    // The bounds are strict, so a band of zero width fails even at the test's own current.
    QVERIFY(result.lowSeconds < result.seconds);
    QVERIFY(result.highSeconds > result.seconds);
}

void TestBackupEstimate::bandHoldsTheTestsOwnUncertainty()
{
    const BackupEstimate estimate({testOf(10, 100)}, HealthInputs());
    // At the test's own current the exponent does not matter: only the test's 5 %.
    const BackupResult atTestCurrent = estimate.estimate(discharging(10));
    // 36000 s × 0.95 = 34200 s, and × 1.05 = 37800 s for the upper bound.
    QVERIFY(std::abs(atTestCurrent.lowSeconds - 34200) < 1.0);
    QVERIFY(std::abs(atTestCurrent.highSeconds - 37800) < 1.0);
    // At twice the current the band spans exponents 1.10 to 1.25: 0.5^0.25 × 0.95 to 0.5^0.10 × 1.05.
    const BackupResult atDouble = estimate.estimate(discharging(20));
    // The larger exponent gives the lower bound here because the load is above the test current:
    // 84.09 A·h over 20 A, less 5 %, is about 14379 s. The upper bound is about 17634 s. Below the
    // test current the two exponents would change places.
    QVERIFY(std::abs(atDouble.lowSeconds - 100 * std::pow(0.5, 0.25) / 20 * 3600 * 0.95) < 1.0);
    QVERIFY(std::abs(atDouble.highSeconds - 100 * std::pow(0.5, 0.10) / 20 * 3600 * 1.05) < 1.0);
    // A temperature not measured widens it.
    BackupConditions unknown = discharging(10);
    unknown.temperatureC.reset();
    QVERIFY(estimate.estimate(unknown).highSeconds > atTestCurrent.highSeconds);
}

void TestBackupEstimate::noCompletedTestGivesNoEstimateWithTheReason_data()
{
    QTest::addColumn<QVector<TestData>>("tests");
    // The gap travels as an int because BackupGap is not among the metatypes declared above.
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty archive") << QVector<TestData>() << int(BackupGap::NoCompletedTest)
                                   << QStringLiteral("Резерв: нет оценки, в архиве нет теста, завершённого успешно");
    // End code 6 leaves a test with good capacity and current figures, so only the code can rule
    // it out.
    QTest::newRow("only a timed-out test") << QVector<TestData>{testOf(10, 60, kBegin, 25, 6)}
                                           << int(BackupGap::NoCompletedTest)
                                           << QStringLiteral("Резерв: нет оценки, в архиве нет теста, завершённого успешно");
    // The end code stays 0, so the test counts as completed and the reason must be TestUnusable,
    // not NoCompletedTest.
    TestData noCapacity = testOf(10, 100);
    noCapacity.summ_capacity = QStringLiteral("abc");
    // The points carry the running capacity too; were they left intact, the total could still be
    // read from the last one.
    for (PointData &point : noCapacity.points)
        point.summ_capacity = QStringLiteral("abc");
    QTest::newRow("completed test without its capacity")
        << QVector<TestData>{noCapacity} << int(BackupGap::TestUnusable)
        << QStringLiteral("Резерв: нет оценки, у последнего завершённого теста нет ёмкости или тока");
}

void TestBackupEstimate::noCompletedTestGivesNoEstimateWithTheReason()
{
    QFETCH(QVector<TestData>, tests);
    QFETCH(int, gap);
    QFETCH(QString, line);

    const BackupEstimate estimate(tests, HealthInputs());
    QVERIFY(!estimate.available());
    // The conditions are complete here, so a refusal can come only from the tests.
    const BackupResult result = estimate.estimate(discharging(10));
    QVERIFY(!result.available);
    QCOMPARE(int(result.gap), gap);
    QCOMPARE(result.basis, BackupBasis::None);
    QCOMPARE(backupLineText(result), line);
    // An estimate built without any archive must give the same reason as an empty one.
    QCOMPARE(BackupEstimate().estimate(onFloat()).gap, BackupGap::NoCompletedTest);
}

void TestBackupEstimate::dischargeWithoutCurrentGivesNoEstimate()
{
    BackupConditions conditions = discharging(10);
    // During a discharge the load must be measured. The test's current, which serves on float,
    // must not stand in for it, so the gap is NoLoad although the test itself is good.
    conditions.currentA.reset();
    const BackupResult result = BackupEstimate({testOf(10, 100)}, HealthInputs()).estimate(conditions);
    QVERIFY(!result.available);
    QCOMPARE(result.gap, BackupGap::NoLoad);
    QCOMPARE(backupLineText(result), QStringLiteral("Резерв: нет оценки, ток разряда не измерен"));
}

void TestBackupEstimate::curveIsTheTestsVoltageAgainstChargeTaken()
{
    TestData test = testOf(10, 100);
    // A voltage that rises again (the load eased for a moment) does not make the curve rise.
    test.points[5].voltage = QStringLiteral("49.5");
    const BackupResult result = BackupEstimate({test}, HealthInputs()).estimate(onFloat());
    // The raised point is kept and held at the level of the one before it, so all eleven remain.
    // Charge taken is x and voltage is y.
    QCOMPARE(result.curve.size(), 11);
    QCOMPARE(result.curve.first(), QPointF(0, 50));
    QCOMPARE(result.curve.at(5).y(), result.curve.at(4).y());
    QCOMPARE(result.curve.last(), QPointF(100, 42));
    QCOMPARE(result.testCurrentA, 10.0);
    QCOMPARE(result.testCapacity25Ah, 100.0);
    QCOMPARE(result.testIndex, 0);
}

void TestBackupEstimate::durationsReadInHoursAndMinutes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("2 h 40 min") << 9600.0 << QStringLiteral("2 ч 40 мин");
    // From an hour on, the time goes to the nearest 5 minutes: 7730 s are 128.8 min and read as
    // 130.
    QTest::newRow("rounded to 5 minutes") << 7730.0 << QStringLiteral("2 ч 10 мин");
    QTest::newRow("minutes with two digits") << 11100.0 << QStringLiteral("3 ч 05 мин");
    QTest::newRow("below an hour, to the minute") << 2680.0 << QStringLiteral("45 мин");
    // 59.8 min round to 60, which must turn into an hour instead of reading 60 minutes.
    QTest::newRow("just under an hour") << 3590.0 << QStringLiteral("1 ч 00 мин");
    QTest::newRow("empty") << 0.0 << QStringLiteral("0 мин");
    // Converting such a double to an integer is undefined in C++, so a dash has to be chosen
    // before any conversion.
    QTest::newRow("beyond any integer of minutes") << 1e300 << QStringLiteral("—");
}

void TestBackupEstimate::durationsReadInHoursAndMinutes()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(backupDurationText(seconds), text);
}

void TestBackupEstimate::lineSaysWhichLoadItIsFor()
{
    // Filled by hand so that the wording is tested apart from the calculation.
    BackupResult result;
    result.available = true;
    result.gap = BackupGap::None;
    result.basis = BackupBasis::PresentCurrent;
    result.seconds = 9600;
    result.lowSeconds = 7800;
    result.highSeconds = 11100;
    result.chargePercent = 78.4;
    result.loadA = 12.3;
    QCOMPARE(backupLineText(result), QStringLiteral("Резерв: ≈ 2 ч 40 мин (2 ч 10 мин – 3 ч 05 мин), заряд 78 %"));
    // Only the basis changes, yet the line now names the load and drops the charge, although
    // chargePercent is still set.
    result.basis = BackupBasis::LastMainsFailureLoad;
    QCOMPARE(backupLineText(result),
             QStringLiteral("Резерв: ≈ 2 ч 40 мин (2 ч 10 мин – 3 ч 05 мин) при нагрузке 12,3 А последней аварии сети"));
    result.basis = BackupBasis::TestCurrent;
    QCOMPARE(backupLineText(result),
             QStringLiteral("Резерв: ≈ 2 ч 40 мин (2 ч 10 мин – 3 ч 05 мин) при токе последнего теста 12,3 А"));
}

// A capacity or current beyond reason gives a backup time and a charge no integer holds:
// the line and the published figures leave them out instead of printing garbage.
void TestBackupEstimate::figuresNoIntegerHoldsAreLeftOut()
{
    BackupResult result;
    result.available = true;
    result.gap = BackupGap::None;
    result.basis = BackupBasis::PresentCurrent;
    result.seconds = 1e300;
    // One ordinary bound among the huge figures shows that each is judged on its own, and the
    // others do not blank it.
    result.lowSeconds = 7800;
    result.highSeconds = 1e300;
    result.chargePercent = 1e300;
    QCOMPARE(backupLineText(result), QStringLiteral("Резерв: ≈ — (2 ч 10 мин – —)"));
    QJsonObject published;
    for (const PlantVariable &v : PlantVariables::ofBackup(result))
        published.insert(v.jsonKey, v.value);
    // A missing key would give an undefined value, for which isNull() is false, so the key must be
    // present and hold null.
    QVERIFY(published.value(QStringLiteral("battery_runtime_s")).isNull());
    QCOMPARE(published.value(QStringLiteral("battery_runtime_low_s")).toInt(), 7800);
    QVERIFY(published.value(QStringLiteral("battery_runtime_high_s")).isNull());
}

QTEST_GUILESS_MAIN(TestBackupEstimate)
#include "tst_backupestimate.moc"
