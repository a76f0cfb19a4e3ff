#pragma once

#include "documents/testdata.h"

#include <QString>
#include <QVector>

// Which archived test the operator named on the command line: its number in the list
// (from 1) or its start time in the PC's local time.
namespace TestChoice {

// The start time as the operator may write it: "2024-03-01 10:15:00",
// "2024-03-01T10:15:00" or the test list's own "1/3/2024 10:15:0". Invalid when none fits.
QDateTime parseStart(const QString &text);

// Index into tests of the test with that number (from 1), or -1 when there is none.
int byNumber(const QVector<TestData> &tests, const QString &number);
// Index of the first test that started at that second, or -1.
int byStart(const QVector<TestData> &tests, const QDateTime &start);

} // namespace TestChoice
