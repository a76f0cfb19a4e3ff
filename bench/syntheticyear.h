#pragma once

#include "history/minuterecord.h"

#include <ctime>

// The synthetic plant of the history benchmarks: a year of minute records of a 24-block
// group on float charge with a one-hour discharge every fifth day, values spread as a
// plant's are, so the packing and the readers meet what they meet in service.
namespace SyntheticYear {

inline constexpr qint64 kYearMinutes = 365LL * 24 * 60;
inline constexpr qint64 kFirstMinute = 29000000;
inline constexpr int kBlocks = 24;

// The CPU this process spent, in milliseconds: on a machine shared with other work the
// wall-clock figures of QBENCHMARK carry the waiting for a core; this does not.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A day of float charge with a mains failure every few days: values that move as a
// plant's do, so the packing meets the spread it meets in service.
inline MinuteRecord syntheticMinute(qint64 m)
{
    MinuteRecord r;
    r.minute = kFirstMinute + m;
    r.controllerTime = r.minute * 60 + 7;
    r.samples = 180;
    const bool discharge = (m / 1440) % 5 == 0 && (m % 1440) < 60;
    const qint32 v = discharge ? 4800 - qint32(m % 60) * 5 : 5450 + qint32(m % 13) - 6;
    r.voltageMin = v - 3;
    r.voltageMean = v;
    r.voltageMax = v + 4;
    r.currentMean = discharge ? -3520 : 120 + qint32(m % 7);
    r.currentMin = r.currentMean - 15;
    r.currentMax = r.currentMean + 15;
    r.temperature = 215 + qint32((m / 60) % 30) - 15;
    r.mode = discharge ? 0 : 2;
    r.mainsFailed = discharge;
    r.contactor = true;
    r.blockVdown = 300;
    for (int b = 0; b < kBlocks; ++b) {
        r.blockVoltages.append(v * 10 / kBlocks + (b * 37 % 23) - 11 + qint32((m + b) % 5));
        r.blockTemperatures.append(r.temperature + (b % 4) - 2);
    }
    return r;
}

}  // namespace SyntheticYear
