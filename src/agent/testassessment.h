#pragma once

#include "documents/testdata.h"

#include <QJsonObject>
#include <QVector>

#include <optional>

// What the agent says about one test: whether it ran to its end voltage, the
// capacity it delivered against the battery's rated capacity, and its weakest block.
struct TestAssessment
{
    bool completed = false;
    std::optional<double> capacityPercent;
    int weakestBlock = 0;  // 1-based; 0 when the test reads no blocks
};

// One test of the archive judged against the rated capacity in A·h (0: unknown).
TestAssessment assessArchivedTest(const QVector<TestData> &tests, int index, double ratedCapacityAh);

QJsonObject assessmentJson(const TestAssessment &assessment);

// The newest test that ran to its end voltage, -1 when none did.
int lastCompletedTest(const QVector<TestData> &tests);
