#pragma once

#include "health/archivehealth.h"

#include <QByteArray>

// The assessment of an archive as a CSV file for spreadsheets, as the test's own CSV:
// UTF-8 with a byte-order mark, ";" between fields, CRLF line ends, one header row and
// one row per test; after an empty line, the trend. Numbers have "." as decimal point;
// a value that could not be worked out is an empty field.
QByteArray buildHealthCsv(const ArchiveHealth &health);
