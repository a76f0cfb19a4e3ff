/*
 * Judges archived battery tests and turns the verdict into JSON. assessArchivedTest fills a
 * TestAssessment from one test of the list, and assessmentJson writes it out with null where a
 * value is unknown. lastCompletedTest finds an index to assess; it and assessArchivedTest both
 * take end_code 0 as completed. No state is kept between calls.
 */
#include "agent/testassessment.h"

#include <QJsonValue>

#include <cmath>

namespace {

// The block with the lowest voltage at the last point that reads every block.
int weakestBlock(const TestData &test)
{
    // A point with no blocks or with one unreadable voltage is passed over whole, since the unread
    // block might be the lowest.
    for (int p = test.points.size() - 1; p >= 0; --p) {
        const QVector<UpkbData> &blocks = test.points.at(p).upkb;
        int weakest = 0;
        double lowest = 0;
        bool complete = !blocks.isEmpty();
        for (int b = 0; b < blocks.size() && complete; ++b) {
            bool ok = false;
            const double voltage = blocks.at(b).block_voltage.toDouble(&ok);
            complete = ok;
            // The strict comparison keeps the first of equal blocks: 2.1, 1.9, 1.9 gives block 2.
            if (ok && (weakest == 0 || voltage < lowest)) {
                weakest = b + 1;
                lowest = voltage;
            }
        }
        if (complete)
            return weakest;
    }
    return 0;
}

}  // namespace

TestAssessment assessArchivedTest(const QVector<TestData> &tests, int index, double ratedCapacityAh)
{
    TestAssessment assessment;
    // The index must lie in the list, so the -1 of lastCompletedTest has to be caught before this
    // call.
    const TestData &test = tests.at(index);
    assessment.completed = test.end_code == 0;
    bool ok = false;
    const double delivered = test.summ_capacity.trimmed().toDouble(&ok);
    // The percentage keeps one decimal: 87.46 of 100 gives 874.6, rounded to 875, then 87.5.
    // Without a readable capacity or a rating it stays unset.
    if (ok && ratedCapacityAh > 0)
        assessment.capacityPercent = std::round(delivered / ratedCapacityAh * 1000.0) / 10.0;
    assessment.weakestBlock = weakestBlock(test);
    return assessment;
}

QJsonObject assessmentJson(const TestAssessment &assessment)
{
    QJsonObject json;
    json.insert(QStringLiteral("completed"), assessment.completed);
    json.insert(QStringLiteral("capacity_percent"),
                assessment.capacityPercent ? QJsonValue(*assessment.capacityPercent) : QJsonValue());
    json.insert(QStringLiteral("weakest_block"),
                assessment.weakestBlock > 0 ? QJsonValue(assessment.weakestBlock) : QJsonValue());
    return json;
}

int lastCompletedTest(const QVector<TestData> &tests)
{
    int last = -1;
    for (int i = 0; i < tests.size(); ++i) {
        // Of tests with the same start the earlier one in the list stays.
        if (tests.at(i).end_code == 0 && (last < 0 || tests.at(i).begin_datetime > tests.at(last).begin_datetime))
            last = i;
    }
    return last;
}
