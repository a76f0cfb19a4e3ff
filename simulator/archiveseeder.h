#pragma once

#include "plantmodel.h"

// Fills a new controller's archive with tests it "ran" in the days before the simulator
// started, by running a copy of the same plant model through them.
class ArchiveSeeder
{
public:
    // `count` tests, the last of them ending a few hours before `nowMs`.
    static QVector<TestRecord> seed(const PlantParameters &parameters, int count, qint64 nowMs);
};
