#pragma once

#include "documents/testdata.h"

#include <QByteArray>
#include <QString>

// The HTML report of one archived test: its summary, then one table row per
// point with every block reading the point carries. Texts from the archive are
// HTML-escaped, so whatever the controller sent shows as text.
QString buildTestReportHtml(const TestData &test);

// The same points as a CSV file for spreadsheets: UTF-8 with a byte-order mark,
// ";" between fields, CRLF line ends, one header row. Values are the
// controller's texts; a field holding ";", a double quote or a line break is
// put in double quotes with its quotes doubled.
QByteArray buildTestCsv(const TestData &test);
