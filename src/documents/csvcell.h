#pragma once

#include <QString>

// One CSV cell for spreadsheets as the operator's files use it (";" between
// cells): a text that is not a number and begins with "=", "+", "-", "@", a tab
// or a carriage return gets a leading apostrophe, so that a spreadsheet shows
// it instead of running it as a formula; numbers, negative ones included, stay
// as they are. A cell holding ";", a double quote or a line break is then put
// in double quotes with its quotes doubled.
QString csvCell(const QString &text);
