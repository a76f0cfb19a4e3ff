#pragma once

#include "documents/livestate.h"

#include <QJsonObject>

#include <cstddef>

// The live state as the agent sends it on its state topic: the keys of the
// command line's status document, so that one script reads both.
QJsonObject agentStateJson(const LiveState &state);

// The name of one alarm flag, in the order of AlarmFlags, as the JSON and the metrics use it.
const char *agentAlarmKey(std::size_t index);
