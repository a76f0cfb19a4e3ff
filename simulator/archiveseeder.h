#pragma once

#include "plantmodel.h"

// Fills a new controller's archive with tests it "ran" in the days before the simulator
// started, by running a copy of the same plant model through them.
class ArchiveSeeder
{
public:
    // `count` tests `intervalDays` apart, the last of them ending a few hours before
    // `nowMs`; a fading battery has lost `fadePerTest` of its capacity with each one.
    static QVector<TestRecord> seed(const PlantParameters &parameters, int count, qint64 nowMs,
                                    int intervalDays = 1);

    // The battery's state of health after the seeded tests, for the plant that goes on live.
    static double healthAfter(const PlantParameters &parameters, int count);
};
