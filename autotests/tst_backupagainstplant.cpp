// The backup-time estimate held against the simulated battery itself: the plant's
// capacity fades with every test, grows with its temperature and falls with its load
// by its own Peukert exponent (not the estimate's default); the plant is put through its
// tests, then the mains fail at another load and room temperature, and the battery's
// real time to its end voltage is measured in plant time, as fast as the model runs.

#include "archivewriter.h"
#include "trial/backuptrial.h"

#include "documents/archivereader.h"
#include "health/backupestimate.h"

#include <QtTest>

#include <cmath>

class TestBackupAgainstPlant : public QObject
{
    Q_OBJECT

private slots:
    void estimateAtFailureStartMatchesTheBatterysTime_data();
    void estimateAtFailureStartMatchesTheBatterysTime();
};

void TestBackupAgainstPlant::estimateAtFailureStartMatchesTheBatterysTime_data()
{
    QTest::addColumn<double>("loadShare");
    QTest::addColumn<double>("ambient");
    QTest::addColumn<int>("tests");

    QTest::newRow("test current, 25 °C, after one test") << 1.0 << 25.0 << 1;
    QTest::newRow("twice the test current, 15 °C, after six tests") << 2.0 << 15.0 << 6;
    QTest::newRow("half the test current, 35 °C, after six tests") << 0.5 << 35.0 << 6;
}

void TestBackupAgainstPlant::estimateAtFailureStartMatchesTheBatterysTime()
{
    QFETCH(double, loadShare);
    QFETCH(double, ambient);
    QFETCH(int, tests);

    BackupTrialSetup setup;
    setup.plant.loadCurrent = 10.0;
    setup.plant.testEndVoltage = 42.0;
    setup.plant.maxTestSeconds = 30 * 3600;
    setup.plant.fadePerTest = 0.03;
    setup.plant.peukertExponent = 1.12;
    setup.plant.capacityPerDegree = 0.006;
    setup.tests = tests;
    setup.failureAmbientC = ambient;
    setup.failureLoadA = 10.0 * loadShare;
    const BackupTrialOutcome outcome = BackupTrial::run(setup);
    QVERIFY(outcome.reachedEndVoltage);
    QCOMPARE(outcome.archive.size(), tests);
    QCOMPARE(outcome.archive.last().endCode, quint16(PlantModel::Success));

    HealthInputs inputs;
    inputs.ratedCapacityAh = setup.plant.capacityAh;
    const BackupEstimate estimate(readTestArchive(ArchiveWriter::write(outcome.archive, setup.plant.blocks)).tests,
                                  inputs);
    BackupConditions conditions;
    conditions.now = QDateTime::fromMSecsSinceEpoch(outcome.failureMs, Qt::UTC);
    conditions.discharging = true;
    conditions.currentA = outcome.currentA;
    conditions.temperatureC = outcome.temperatureC;
    conditions.voltageV = outcome.voltageV;
    conditions.takenAh = outcome.takenAh;
    const BackupResult result = estimate.estimate(conditions);
    QVERIFY(result.available);
    const double estimated = result.seconds + outcome.settledAfterSeconds;
    const double error = estimated / outcome.actualSeconds - 1.0;
    qInfo("estimated %.0f s (%.0f to %.0f), actual %.0f s, error %+.1f %%", estimated, result.lowSeconds,
          result.highSeconds, outcome.actualSeconds, error * 100.0);
    QVERIFY2(std::abs(error) <= 0.20, qPrintable(QString::number(error * 100.0, 'f', 1)));
    QVERIFY(outcome.actualSeconds >= result.lowSeconds && outcome.actualSeconds <= result.highSeconds + 60);
}

QTEST_GUILESS_MAIN(TestBackupAgainstPlant)
#include "tst_backupagainstplant.moc"
