// The backup line under the mimic diagram, offscreen: the estimate on float at the test's
// current, during a mains failure at the battery's own current with the charge counted
// from the failure's start, on float afterwards at that failure's load, and the mark that
// its figures are old once the live state is.

#include "monitor/display.h"
#include "monitor/displaybackup.h"
#include "monitor/displayshema.h"
#include "helpers/testdatabuilder.h"

#include <QtTest>

namespace {

// A fixed UTC start keeps the test data independent of the day and the time zone of the run.
const QDateTime kBegin = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// A test at 10 A that delivered 100 A·h at 25 °C in ten hours.
TestData completedTest()
{
    QVector<PointData> points;
    // Eleven points, both ends included, are needed for ten hourly steps. The voltage falls from
    // 50.0 to 42.0 V and the capacity climbs by 10 A·h an hour to 100, which agrees with 10 A over
    // 36000 s.
    for (int i = 0; i <= 10; ++i) {
        PointData point = testPoint(kBegin.addSecs(3600 * i), QString::number(50.0 - 0.8 * i, 'f', 2),
                                    QStringLiteral("-10.0"));
        point.summ_capacity = QString::number(10 * i);
        point.test_timer = quint32(3600 * i);
        points.append(point);
    }
    TestData test = archivedTest(kBegin, 36000, 0, points);
    // The total equals the capacity at the last point, so the estimate has one consistent figure
    // to start from: 100 A·h at 10 A.
    test.summ_capacity = QStringLiteral("100");
    // Zero counts as a successful end. lineWithoutCompletedTestSaysWhy() changes only this field
    // to get a test that is not used.
    test.end_code = 0;
    return test;
}

// Builds one polled state. The mains flag is true when the mains have failed, and mode and voltage
// are changed along with it so that the state stays consistent. The temperature equals the 25 °C
// of the archived test.
LiveState liveState(bool mainsFailed, const QString &current, const QDateTime &at)
{
    LiveState state;
    state.ok = true;
    state.dateTime = at;
    state.values.mains = mainsFailed;
    state.values.mode = mainsFailed ? 0 : 2;
    state.values.status = 1;
    state.values.current = current;
    state.values.voltage = mainsFailed ? QStringLiteral("49.0") : QStringLiteral("54.0");
    state.values.batteryTemperature = QStringLiteral("25.0");
    return state;
}

} // namespace

// The tests feed DisplayBackup directly with archived tests and live states, except the last one,
// which goes through a whole Display to check placement and wiring.
class TestDisplayBackup : public QObject
{
    Q_OBJECT

private slots:
    void lineFollowsFloatFailureAndFloatAgain();
    void lineWithoutCompletedTestSaysWhy();
    void oldDataAreMarkedAndTheMarkGoes();
    void lineStandsUnderTheMimicDiagram();
};

void TestDisplayBackup::lineFollowsFloatFailureAndFloatAgain()
{
    DisplayBackup line;
    QCOMPARE(line.text(), QStringLiteral("Резерв: нет данных"));
    line.setTests({completedTest()});
    const QDateTime t0 = kBegin.addDays(1);
    // The 0.3 A on float is not taken as the load. The estimate uses the test's own 10 A: 100 A·h
    // / 10 A = 10 h, with half an hour, or 5 %, on either side.
    line.setLiveState(liveState(false, QStringLiteral("0.3"), t0));
    QCOMPARE(line.text(), QStringLiteral("Резерв: ≈ 10 ч 00 мин (9 ч 30 мин – 10 ч 30 мин) при токе последнего теста 10,0 А"));

    // 20 A: 100 × 0.5^0.15 = 90.1 A·h for 4 h 30 min from full; after an hour 20 A·h are gone.
    line.setLiveState(liveState(true, QStringLiteral("-20.0"), t0.addSecs(60)));
    // 90.1 A·h / 20 A is about 4.5 h. The range in brackets is left out of the comparison, so only
    // the start and the end of the text are checked.
    QVERIFY2(line.text().startsWith(QStringLiteral("Резерв: ≈ 4 ч 30 мин (")), qPrintable(line.text()));
    QVERIFY2(line.text().endsWith(QStringLiteral("), заряд 100 %")), qPrintable(line.text()));
    // One state a minute from minute 2 to minute 61 follows the one at minute 1, which makes
    // exactly one hour of discharge at 20 A. That leaves 90.1 - 20 = 70.1 A·h: 70.1 / 20 is about
    // 3.5 h, and 70.1 / 90.1 is 78 %.
    for (int minute = 2; minute <= 61; ++minute)
        line.setLiveState(liveState(true, QStringLiteral("-20.0"), t0.addSecs(60 * minute)));
    QCOMPARE(line.result().basis, BackupBasis::PresentCurrent);
    QVERIFY2(line.text().startsWith(QStringLiteral("Резерв: ≈ 3 ч 30 мин (")), qPrintable(line.text()));
    QVERIFY2(line.text().endsWith(QStringLiteral("), заряд 78 %")), qPrintable(line.text()));

    // The mains are back 40 s after the last failure state and the battery is charging at 9.5 A.
    // That current says nothing about the load, so the 20 A remembered from the failure is
    // expected instead.
    line.setLiveState(liveState(false, QStringLiteral("9.5"), t0.addSecs(3700)));
    QCOMPARE(line.result().basis, BackupBasis::LastMainsFailureLoad);
    QVERIFY2(line.text().endsWith(QStringLiteral(" при нагрузке 20,0 А последней аварии сети")), qPrintable(line.text()));
}

void TestDisplayBackup::lineWithoutCompletedTestSaysWhy()
{
    DisplayBackup line;
    TestData timedOut = completedTest();
    // The points and the capacity stay complete, so the end code is the only reason for the test
    // to be passed over.
    timedOut.end_code = 6;
    line.setTests({timedOut});
    line.setLiveState(liveState(false, QStringLiteral("0.3"), kBegin.addDays(1)));
    QCOMPARE(line.text(), QStringLiteral("Резерв: нет оценки, в архиве нет теста, завершённого успешно"));
}

void TestDisplayBackup::oldDataAreMarkedAndTheMarkGoes()
{
    DisplayBackup line;
    line.setTests({completedTest()});
    line.setLiveState(liveState(false, QStringLiteral("0.3"), kBegin.addDays(1)));
    // The text is kept so that the checks show the mark being added behind an unchanged estimate
    // and then removed without trace.
    const QString fresh = line.text();
    line.setStale(true);
    QCOMPARE(line.text(), fresh + QStringLiteral(" — данные устарели"));
    // The search is for this exact spelling, so a space after the colon in the style sheet would
    // fail the test.
    QVERIFY(line.styleSheet().contains(QStringLiteral("color:gray")));
    line.setStale(false);
    QCOMPARE(line.text(), fresh);
    QVERIFY(!line.styleSheet().contains(QStringLiteral("color:gray")));
}

void TestDisplayBackup::lineStandsUnderTheMimicDiagram()
{
    Display display;
    display.resize(1400, 900);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    DisplayBackup *line = display.backupLine();
    QVERIFY(line);
    QVERIFY(line->isVisible());
    // geometry() is relative to the parent, so this comparison means something only while the line
    // and the panel share one parent.
    QVERIFY(line->geometry().top() >= display.shemaPanel()->geometry().bottom());
    QCOMPARE(line->text(), QStringLiteral("Резерв: нет данных"));
    // The reply is given as XML, as the display receives it, with the mains present and 0.3 A. No
    // archived test has been loaded, so the line changes from "no data" to the reason why there is
    // no estimate. The time is 2025-01-01 08:00:00 UTC.
    display.slotControlDisplay(QByteArrayLiteral("<r><values currentMains=\"0\" currentCur=\"0.3\" currentVol=\"54.0\" "
                                                 "currentMode=\"2\" currentStatus=\"1\" currentDateTime=\"1735718400\"/></r>"));
    QCOMPARE(line->text(), QStringLiteral("Резерв: нет оценки, в архиве нет теста, завершённого успешно"));
    display.slotPollingStopped();
    // The check is repeated while the event loop runs, so the stale mark need not be set within
    // the slotPollingStopped() call itself.
    QTRY_VERIFY(line->isStale());
    QVERIFY(line->text().endsWith(QStringLiteral(" — данные устарели")));
}

QTEST_MAIN(TestDisplayBackup)
#include "tst_displaybackup.moc"
