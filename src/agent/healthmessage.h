#pragma once

#include "documents/testdata.h"

#include <QJsonObject>
#include <QVector>

// The battery's health as the agent keeps it on the broker: the assessment of the
// newest completed test and the capacity of every completed test with its trend.
QJsonObject healthMessage(const QVector<TestData> &tests, double ratedCapacityAh);
