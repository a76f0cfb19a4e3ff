#pragma once

#include "plantmodel.h"

#include <QVector>

// A simulated battery put through its capacity tests and then a mains failure, in
// plant time as fast as the model runs: what the battery looked like when the
// failure began, and how long it really carried the load to its end voltage. The
// backup-time estimate is held against it by the tests and the bench.
struct BackupTrialSetup
{
    PlantParameters plant;           // the battery, its test load and its fade per test
    int tests = 1;                   // capacity tests before the failure
    int daysBetweenTests = 90;       // and after the last one, to the failure
    double testAmbientC = 20.0;      // the tests' room temperature
    double failureAmbientC = 25.0;   // the room temperature of the failure
    double failureLoadA = 10.0;
    qint64 firstTestMs = 1704096000000LL;  // 2024-01-01 08:00 UTC
};

struct BackupTrialOutcome
{
    QVector<TestRecord> archive;     // the tests, oldest first
    qint64 failureMs = 0;            // the controller's clock at the failure's start
    // The battery a few seconds into the failure, once its current has settled.
    double settledAfterSeconds = 0;
    double currentA = 0;
    double voltageV = 0;
    double temperatureC = 0;
    double takenAh = 0;
    double actualSeconds = 0;        // from the failure's start to the end voltage
    bool reachedEndVoltage = false;
};

class BackupTrial
{
public:
    static BackupTrialOutcome run(const BackupTrialSetup &setup);
};
