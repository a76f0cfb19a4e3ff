// How close the backup-time estimate comes to the simulated battery's real time to its
// end voltage, over loads of 0.5, 1 and 2 times the test's current, room temperatures of
// 15, 25 and 35 °C and a battery after 1 and after 6 fading tests (3 % each; the plant's
// own Peukert exponent 1.12 and 0.6 % a degree), and what one estimate costs a poll.

#include "archivewriter.h"
#include "trial/backuptrial.h"

#include "documents/archivereader.h"
#include "health/backupestimate.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTestCurrent = 10.0;

// loadShare scales only the load of the simulated failure: 0.5 gives 5 A and 2.0 gives 20 A, while
// the tests keep discharging at kTestCurrent. Fields not set here keep their defaults, among them
// the capacity and block count that estimateOf() reads later.
BackupTrialSetup setupFor(double loadShare, double ambient, int tests)
{
    BackupTrialSetup setup;
    setup.plant.loadCurrent = kTestCurrent;
    setup.plant.testEndVoltage = 42.0;
    setup.plant.maxTestSeconds = 30 * 3600;
    setup.plant.fadePerTest = 0.03;
    setup.plant.peukertExponent = 1.12;
    setup.plant.capacityPerDegree = 0.006;
    setup.tests = tests;
    setup.failureAmbientC = ambient;
    setup.failureLoadA = kTestCurrent * loadShare;
    return setup;
}

BackupConditions conditionsAt(const BackupTrialOutcome &outcome)
{
    BackupConditions conditions;
    conditions.now = QDateTime::fromMSecsSinceEpoch(outcome.failureMs, Qt::UTC);
    conditions.discharging = true;
    conditions.currentA = outcome.currentA;
    conditions.temperatureC = outcome.temperatureC;
    conditions.voltageV = outcome.voltageV;
    conditions.takenAh = outcome.takenAh;
    return conditions;
}

// The trial's archive is written out as a document and read back, so the estimate works from what
// the document carries, not from the plant's own state. Pass the setup that produced the outcome,
// because the block count and the rated capacity are taken from it.
BackupEstimate estimateOf(const BackupTrialOutcome &outcome, const BackupTrialSetup &setup)
{
    HealthInputs inputs;
    inputs.ratedCapacityAh = setup.plant.capacityAh;
    return BackupEstimate(readTestArchive(ArchiveWriter::write(outcome.archive, setup.plant.blocks)).tests, inputs);
}

} // namespace

// Each slot runs its own trials and keeps no state in the class, so either can be run alone.
class BenchBackup : public QObject
{
    Q_OBJECT

private slots:
    void estimateAgainstTheSimulatedBattery();
    void oneEstimate();
};

void BenchBackup::estimateAgainstTheSimulatedBattery()
{
    QVector<double> errors;
    QVector<double> outside;
    std::printf("| load | room | tests | actual | estimated | band | error |\n|---|---|---|---|---|---|---|\n");
    for (int tests : {1, 6}) {
        for (double ambient : {15.0, 25.0, 35.0}) {
            for (double share : {0.5, 1.0, 2.0}) {
                const BackupTrialSetup setup = setupFor(share, ambient, tests);
                const BackupTrialOutcome outcome = BackupTrial::run(setup);
                // A failed check returns from the slot, so the summary below is printed only when
                // all 18 cases have succeeded.
                QVERIFY(outcome.reachedEndVoltage);
                const BackupResult result = estimateOf(outcome, setup).estimate(conditionsAt(outcome));
                QVERIFY(result.available);
                // The estimate counts from the moment the conditions were taken; adding the
                // settling time puts it on the same clock as actualSeconds.
                const double estimated = result.seconds + outcome.settledAfterSeconds;
                // Positive means the estimate was too long: 5.5 h against an actual 5.0 h gives
                // 0.10, printed as +10.0 %.
                const double error = estimated / outcome.actualSeconds - 1.0;
                errors.append(std::abs(error));
                if (outcome.actualSeconds < result.lowSeconds || outcome.actualSeconds > result.highSeconds)
                    outside.append(error);
                std::printf("| %.1f× | %.0f °C | %d | %.2f h | %.2f h | %.2f–%.2f h | %+.1f %% |\n", share, ambient,
                            tests, outcome.actualSeconds / 3600, estimated / 3600, result.lowSeconds / 3600,
                            result.highSeconds / 3600, error * 100);
            }
        }
    }
    std::sort(errors.begin(), errors.end());
    // With 18 sorted errors this averages indexes 8 and 9; an odd count would take the middle one
    // twice.
    const double median = (errors.at((errors.size() - 1) / 2) + errors.at(errors.size() / 2)) / 2;
    std::printf("\nerror: median %.1f %%, worst %.1f %% over %d cases; actual time outside the band in %d\n",
                median * 100, errors.last() * 100, int(errors.size()), int(outside.size()));
}

void BenchBackup::oneEstimate()
{
    const BackupTrialSetup setup = setupFor(2.0, 25.0, 6);
    const BackupTrialOutcome outcome = BackupTrial::run(setup);
    const BackupEstimate estimate = estimateOf(outcome, setup);
    const BackupConditions conditions = conditionsAt(outcome);
    // The trial, the archive round trip and the construction of the estimate stay outside the
    // measured block, which may be repeated many times.
    QBENCHMARK {
        QVERIFY(estimate.estimate(conditions).available);
    }
}

QTEST_GUILESS_MAIN(BenchBackup)
#include "bench_backup.moc"
