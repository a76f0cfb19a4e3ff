#pragma once

// The battery's health from the controller's archive of discharge tests: capacity
// corrected to 25 °C against the rated capacity, the verdict, weak blocks and the trend.
// Qt Core only, no windows: the desktop program, zarionctl and the agent share it.

#include "documents/testdata.h"
#include "health/archivehealth.h"
#include "health/healthinputs.h"
#include "health/healthtrend.h"
#include "health/testhealth.h"

#include <QVector>

class SettingsDocument;

// One test of the archive, judged with its predecessors (the sharp-drop rule looks back
// to the previous completed test). An index out of range gives a default TestHealth.
TestHealth assessTest(const QVector<TestData> &tests, int index, const HealthInputs &inputs);

// Every test in archive order and the trend over the completed ones.
ArchiveHealth assessArchive(const QVector<TestData> &tests, const HealthInputs &inputs);

// The trend over already assessed tests; `now` (invalid: the PC's clock) dates the warning.
HealthTrend healthTrend(const QVector<TestHealth> &tests, const QDateTime &now = QDateTime());

// Rated capacity and block limit as the controller's settings document holds them;
// a value that is missing, not a number or not above 0 stays unknown.
HealthInputs healthInputsFromSettings(const SettingsDocument &settings);
