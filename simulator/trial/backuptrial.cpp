/*
 * Plays a battery's life through a PlantModel one simulated second at a time, with no waiting on
 * real time. The order matters: float charge, then the capacity tests with a recharge after each,
 * then a settling spell at the failure's room temperature, and last the mains failure down to the
 * end voltage. One PlantModel goes through it all, so what the tests did to it is still there when
 * the mains fails. The clock is a separate value that the helpers move along with the plant and
 * run() sets forward between tests.
 */
#include "backuptrial.h"

namespace {

constexpr double kStepSeconds = 1.0;
constexpr double kRechargeSeconds = 24 * 3600.0;   // back on float, fully charged
constexpr double kSettleSeconds = 6 * 3600.0;      // at the failure's room temperature
constexpr double kCurrentSettledSeconds = 10.0;
constexpr double kLongestFailureSeconds = 72 * 3600.0;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The clock moves before the plant does, so the model is given the time at the end of the step.
// Part of a step counts as a whole one: 1.5 seconds would run two steps.
void runFor(PlantModel &plant, double seconds, qint64 &clockMs)
{
    for (double done = 0; done < seconds; done += kStepSeconds) {
        clockMs += static_cast<qint64>(kStepSeconds * 1000);
        plant.advance(kStepSeconds, clockMs);
    }
}

void runTest(PlantModel &plant, qint64 &clockMs)
{
    plant.startTest(clockMs);
    // The model alone ends the test; there is no time limit here.
    while (plant.testRunning()) {
        clockMs += static_cast<qint64>(kStepSeconds * 1000);
        plant.advance(kStepSeconds, clockMs);
    }
}

void setAmbient(PlantModel &plant, double ambient, double failureLoad)
{
    // Starts from the plant's present parameters, so nothing but the room temperature and the
    // failure's load changes.
    PlantParameters parameters = plant.parameters();
    parameters.ambientTemperature = ambient;
    parameters.failureLoadCurrent = failureLoad;
    plant.applyParameters(parameters);
}

} // namespace

BackupTrialOutcome BackupTrial::run(const BackupTrialSetup &setup)
{
    PlantParameters parameters = setup.plant;
    parameters.ambientTemperature = setup.testAmbientC;
    PlantModel plant(parameters);
    qint64 clockMs = setup.firstTestMs;
    runFor(plant, kRechargeSeconds, clockMs);
    for (int i = 0; i < setup.tests; ++i) {
        // The tests are days apart on the controller's clock; the plant only lives their hours.
        clockMs = setup.firstTestMs + i * setup.daysBetweenTests * kDayMs;
        runTest(plant, clockMs);
        runFor(plant, kRechargeSeconds, clockMs);
    }
    // Set back by the settling time, so that runFor() ends exactly on the failure's moment: with
    // the defaults, 90 days after the first test.
    clockMs = setup.firstTestMs + setup.tests * setup.daysBetweenTests * kDayMs - qint64(kSettleSeconds * 1000);
    setAmbient(plant, setup.failureAmbientC, setup.failureLoadA);
    runFor(plant, kSettleSeconds, clockMs);

    BackupTrialOutcome outcome;
    outcome.archive = plant.archive();
    outcome.failureMs = clockMs;
    plant.setMainsFailed(true);
    double elapsed = 0;
    double taken = 0;
    while (elapsed < kLongestFailureSeconds) {
        clockMs += static_cast<qint64>(kStepSeconds * 1000);
        plant.advance(kStepSeconds, clockMs);
        elapsed += kStepSeconds;
        // The current is negative on discharge, hence the sign: 10 A for one second adds 10 /
        // 3600, about 0.0028 Ah.
        taken += -plant.current() * kStepSeconds / 3600.0;
        // Comparing doubles for equality works because the step is a whole second; a step of 0.3
        // would miss 10.0 and leave these fields at zero.
        if (elapsed == kCurrentSettledSeconds) {
            outcome.settledAfterSeconds = elapsed;
            outcome.currentA = plant.current();
            outcome.voltageV = plant.voltage();
            outcome.temperatureC = plant.batteryTemperature();
            outcome.takenAh = taken;
        }
        // Not looked at in the first ten seconds, so the settled readings are filled in before the
        // loop can end.
        if (elapsed > kCurrentSettledSeconds && plant.voltage() <= plant.parameters().testEndVoltage) {
            outcome.reachedEndVoltage = true;
            break;
        }
    }
    // If the end voltage was not reached this is the 72-hour limit, 259200 seconds, and
    // reachedEndVoltage stays false.
    outcome.actualSeconds = elapsed;
    return outcome;
}
