#pragma once

#include "history/historyevent.h"

#include <QJsonObject>

// A journal entry as JSON, for the broker and the command line: time_utc (ISO 8601,
// Z), controller_time (the same form, or null), kind, text, details.
QJsonObject historyEventJson(const HistoryEvent &event);
