#pragma once

#include <QDateTime>

#include <optional>

// What the plant is doing now, as the estimate of its backup time needs it.
struct BackupConditions
{
    // The moment the capacity trend is carried to; invalid means the PC's clock now.
    QDateTime now;
    // Battery current, A, negative while the battery carries the load.
    std::optional<double> currentA;
    // Battery temperature, °C; unknown leaves the test's own temperature.
    std::optional<double> temperatureC;
    // Battery voltage, V: where it stands on the test's discharge curve.
    std::optional<double> voltageV;
    // Charge already taken in this discharge, A·h, when something counted it (the
    // controller during a test, the history during a mains failure).
    std::optional<double> takenAh;
    // True while the battery carries the load: a mains failure or a running test.
    bool discharging = false;
    // The load the battery carried in the last mains failure, A, from the plant's history.
    std::optional<double> lastFailureLoadA;
};
