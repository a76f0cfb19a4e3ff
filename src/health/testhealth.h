#pragma once

#include "health/blockshealth.h"
#include "health/healthgap.h"
#include "health/healthverdict.h"

#include <QDateTime>
#include <QtGlobal>

#include <optional>

// One archived test assessed: what the battery delivered, corrected to 25 °C, against
// its rated capacity, with the verdict and the state of its blocks. A value that could
// not be worked out is empty and its reason is among the gaps (HealthGap flags).
struct TestHealth
{
    int testIndex = -1;                 // position in the archive
    QDateTime begin;                    // the test's start
    quint16 endCode = 0;
    bool completed = false;             // ended in "Успех": the battery reached the end voltage

    std::optional<double> deliveredAh;      // C
    std::optional<double> durationHours;    // t
    std::optional<double> meanCurrentA;     // I, discharge
    double meanTemperatureC = 25.0;         // θ; 25 °C when not measured
    bool temperatureMeasured = false;
    double temperatureCoefficient = 0.01;   // λ, per °C
    std::optional<double> capacity25Ah;     // C25
    std::optional<double> ratedCapacityAh;  // Cn
    // C25 / Cn in per cent, one decimal; for a test that did not complete, a lower bound.
    std::optional<double> capacityPercent;

    HealthVerdict verdict = HealthVerdict::NotAssessed;
    // Capacity of the previous completed test, and whether this one fell more than 10 points.
    std::optional<double> previousCapacityPercent;
    bool droppedSharply = false;

    BlocksHealth blocks;
    quint32 gaps = 0;                   // HealthGap flags

    bool isLowerBound() const { return !completed; }
    bool hasGap(quint32 gap) const { return (gaps & gap) != 0; }
};
