#pragma once

#include "plantmodel.h"

// A large archive to try the program under load: `tests` discharge tests of
// `points` points each, every point carrying `blocks` block readings. The values
// come from the same plant model as everything else the simulator answers, one
// test a day with the last one yesterday; the end codes go round every code the
// controller knows, so a list of them shows every ending.
class StressArchive
{
public:
    // Plant seconds one stress test lasts, whatever its number of points.
    static constexpr int kTestSeconds = 4 * 3600;

    static QVector<TestRecord> make(const PlantParameters &parameters, int tests, int points, int blocks,
                                    qint64 nowMs);
};
