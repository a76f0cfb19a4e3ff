/*
 * Builds finished discharge tests by running a fresh plant model for each one and sampling it at
 * even steps of simulated time. The loop over the days picks each start time, the middle step
 * drives the model's clock, and the sampler copies the model's state into a point. Nothing is
 * shared between tests but the parameters, so their order does not affect the values.
 */
#include "stressarchive.h"

#include <algorithm>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr int kEndCodes = 9;  // "Успех" to "Перегрев"

TestPoint samplePoint(const PlantModel &plant, int blocks, qint64 stampMs)
{
    TestPoint point;
    point.stampMs = stampMs;
    point.timerSeconds = static_cast<quint32>(plant.testSeconds());
    point.capacityAh = plant.testCapacityAh();
    point.voltage = plant.voltage();
    point.current = plant.current();
    point.temperature = plant.batteryTemperature();
    point.blocks.reserve(blocks);
    for (int i = 0; i < blocks; ++i) {
        // Block indexes wrap round the plant's own blocks, so asking for more readings than it has
        // repeats them.
        const PlantModel::Block &block = plant.blocks().at(i % plant.blocks().size());
        point.blocks.append(BlockReading{block.voltage, block.temperature});
    }
    return point;
}

TestRecord runTest(PlantParameters parameters, int index, int points, int blocks, qint64 beginMs)
{
    // The test runs its whole length: nothing may end it early.
    parameters.blocks = std::max(1, blocks);
    // A seed of its own for each test; the same parameters and index give the same seed again.
    parameters.seed += quint32(index);
    parameters.testEndVoltage = 0;
    parameters.maxTestSeconds = StressArchive::kTestSeconds * 2;
    // Whole seconds, rounded down: 255 points give 14400 / 255 = 56 s, so the last point falls at
    // 254 * 56 = 14224 s. The caller passes at least one point, which keeps the division valid.
    const int interval = std::max(1, StressArchive::kTestSeconds / points);

    PlantModel plant(parameters);
    qint64 clockMs = beginMs;
    plant.startTest(clockMs);
    TestRecord test;
    test.beginMs = beginMs;
    // The count as asked for, 0 included, although the plant is given at least one block.
    test.blocks = blocks;
    test.points.reserve(points);
    for (int i = 0; i < points; ++i) {
        if (i > 0) {
            clockMs += interval * 1000LL;
            plant.advance(interval, clockMs);
        }
        test.points.append(samplePoint(plant, blocks, clockMs));
    }
    test.durationSeconds = static_cast<quint32>(plant.testSeconds());
    test.endCode = static_cast<quint16>(index % kEndCodes);
    test.capacityAh = plant.testCapacityAh();
    return test;
}

} // namespace

QVector<TestRecord> StressArchive::make(const PlantParameters &parameters, int tests, int points, int blocks,
                                        qint64 nowMs)
{
    QVector<TestRecord> archive;
    archive.reserve(tests);
    for (int i = 0; i < tests; ++i) {
        // Whole UTC days since the epoch, then 10:00 UTC. With three tests, index 0 starts three
        // days ago and index 2 yesterday.
        const qint64 beginMs = (nowMs / kDayMs - (tests - i)) * kDayMs + 10 * 3600 * 1000LL;
        archive.append(runTest(parameters, i, std::max(1, points), std::max(0, blocks), beginMs));
    }
    return archive;
}
