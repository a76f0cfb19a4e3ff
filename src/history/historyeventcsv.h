#pragma once

#include "history/historyevent.h"

#include <QString>

// Journal entries as a table (';' between cells, a header row, one entry a line), the
// same for `zarionctl events --csv` and the journal window's saved file:
//   time_utc;controller_time;kind;text;details
namespace HistoryEventCsv {

QString header();
// One entry's line, its line break included.
QString row(const HistoryEvent &event);

}  // namespace HistoryEventCsv
