#pragma once

#include "documents/testdata.h"

#include <QByteArray>
#include <QString>

// The HTML report of one archived test: its summary, then one table row per
// point with every block reading the point carries. Texts from the archive are
// HTML-escaped, so whatever the controller sent shows as text.
QString buildTestReportHtml(const TestData &test);

// The report's heading and summary alone, as a document of its own, for showing
// above a table of the points.
QString buildTestSummaryHtml(const TestData &test);

// The same points as a CSV file for spreadsheets: UTF-8 with a byte-order mark,
// ";" between fields, CRLF line ends, one header row. Values are the
// controller's texts, each made a safe cell by csvCell (no text can run as a
// formula; separators, quotes and line breaks are quoted).
QByteArray buildTestCsv(const TestData &test);
