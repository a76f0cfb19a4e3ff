#pragma once

#include "documents/testdata.h"
#include "health/testhealth.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// One archived test as the agent publishes it: where it goes (tests/<start in UTC,
// ISO 8601>) and what it says (summary and assessment, JSON).
QString testTopicLeaf(const TestData &test);

// The summary of the test and its battery-health assessment.
QJsonObject testMessage(const TestData &test, const TestHealth &health);
