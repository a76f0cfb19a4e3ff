#pragma once

#include "documents/testdata.h"

#include <QString>

// The title of a window that shows one archived test: what it shows, the test's
// start in local time and the program, so that several open tests tell apart in
// the task bar («Тест 13.04.2025 13:00 — Зарион-Монитор II»).
QString testWindowTitle(const QString &what, const TestData *test);
