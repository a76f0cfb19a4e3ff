#include "archiveseeder.h"

namespace {

constexpr double kStepSeconds = 2.0;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// How each seeded test goes: a full discharge, one stopped by the operator after 40
// minutes, one after a charge; then again.
enum class Course { Full, StoppedEarly, AfterCharge };

Course courseOf(int index)
{
    static const Course courses[] = {Course::Full, Course::StoppedEarly, Course::AfterCharge};
    return courses[index % 3];
}

void runTest(PlantModel &plant, Course course, qint64 &clockMs)
{
    auto run = [&](double seconds) {
        for (double done = 0; done < seconds && plant.testRunning(); done += kStepSeconds) {
            clockMs += static_cast<qint64>(kStepSeconds * 1000);
            plant.advance(kStepSeconds, clockMs);
        }
    };
    switch (course) {
    case Course::Full:
        plant.startTest(clockMs);
        run(plant.parameters().maxTestSeconds + 60.0);
        break;
    case Course::StoppedEarly:
        plant.startTest(clockMs);
        run(40 * 60);
        plant.stopTest(clockMs);
        break;
    case Course::AfterCharge:
        plant.startTestAfterCharge(clockMs);
        run(plant.parameters().chargeSeconds + plant.parameters().maxTestSeconds + 60.0);
        break;
    }
}

} // namespace

QVector<TestRecord> ArchiveSeeder::seed(const PlantParameters &parameters, int count, qint64 nowMs,
                                        int intervalDays)
{
    QVector<TestRecord> archive;
    for (int i = 0; i < count; ++i) {
        // One test every `intervalDays`, each starting at 10:00 UTC on a fully charged
        // battery, the last one yesterday.
        PlantParameters aged = parameters;
        aged.stateOfHealth = healthAfter(parameters, i);
        PlantModel plant(aged);
        qint64 clockMs = (nowMs / kDayMs - 1 - qint64(count - 1 - i) * intervalDays) * kDayMs + 10 * 3600 * 1000LL;
        runTest(plant, courseOf(i), clockMs);
        for (const TestRecord &test : plant.archive())
            archive.append(test);
    }
    return archive;
}

double ArchiveSeeder::healthAfter(const PlantParameters &parameters, int count)
{
    return parameters.stateOfHealth - parameters.fadePerTest * count;
}
