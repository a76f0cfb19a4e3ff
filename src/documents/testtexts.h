#pragma once

#include "documents/testdata.h"

#include <QString>
#include <QtGlobal>

// How a test ended, in the operator's words; the empty text for a code the
// controller does not define (above 8).
QString endCodeText(quint16 endCode);

// A test's entry in the test list: its start in local time, day/month/year
// hour:minute:second without leading zeros, a blank, then endCodeText.
QString testListText(const TestData &test);
