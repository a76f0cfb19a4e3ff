#pragma once

#include "health/archivehealth.h"
#include "health/testhealth.h"

#include <QJsonObject>

// The battery-health assessment as the agent publishes it, with English keys.

// One test's assessment: verdict, capacity against the rated capacity, weak blocks, gaps.
QJsonObject testHealthJson(const TestHealth &health);

// The newest completed test's assessment and the capacity trend over the archive.
QJsonObject archiveHealthJson(const ArchiveHealth &health);

// Position in health.tests of the newest completed test, -1 when none completed.
int newestCompletedTest(const ArchiveHealth &health);
