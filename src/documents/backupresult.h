#pragma once

#include <QDateTime>
#include <QPointF>
#include <QVector>

#include <optional>

// The load a backup time is worked out for.
enum class BackupBasis {
    None,                 // no estimate
    PresentCurrent,       // the battery discharges now: its own current
    LastMainsFailureLoad, // on float: the load of the last mains failure in the history
    TestCurrent,          // on float with no failure on record: the test's current
};

// Why there is no estimate.
enum class BackupGap {
    None,
    NoCompletedTest,  // the archive holds no test that reached the end voltage
    TestUnusable,     // the completed test lacks its capacity or its current
    NoLoad,           // discharging, but the current is not a number or not a discharge
    NoKeptArchive,    // no archive of this controller kept on this PC to estimate from
};

// How long the battery will carry the load, and how full it is.
struct BackupResult
{
    bool available = false;
    BackupGap gap = BackupGap::NoCompletedTest;
    BackupBasis basis = BackupBasis::None;

    double loadA = 0;              // the discharge current the time is worked out for
    double seconds = 0;            // the backup time to the end voltage
    double lowSeconds = 0;         // the uncertainty band around it
    double highSeconds = 0;
    std::optional<double> chargePercent;  // state of charge, 0 to 100
    bool chargeFromVoltage = false;       // read off the discharge curve, not counted

    double fullCapacityAh = 0;     // what a full battery gives at this load and temperature
    double peukertExponent = 0;
    bool peukertMeasured = false;  // from two tests at different currents
    double ageFactor = 1;          // the capacity trend from the test to now

    // The test the estimate rests on.
    int testIndex = -1;
    QDateTime testBegin;
    double testCurrentA = 0;
    double testCapacity25Ah = 0;
    double testTemperatureC = 25;
    // Its discharge curve: ampere-hours taken (x) against battery voltage (y).
    QVector<QPointF> curve;
};
