#pragma once

#include "health/blockdrift.h"
#include "health/floatdriftreport.h"

#include <QJsonObject>

// The float-charge drift with English keys, as zarionctl, the agent and the journal
// give it: per block "block", "deviation_mv", "trend_mv_per_week", "flagged", and
// "since" (beyond the threshold) or "expected" (its trend reaches it), with "state" and
// "direction".

QJsonObject blockDriftJson(const BlockDrift &drift);

// "threshold_mv", "last_day", "days", "flagged_blocks" and "blocks".
QJsonObject floatDriftJson(const FloatDriftReport &report);

// "too_few_days", "no_threshold", "steady", "beyond", "approaching".
QString driftStateKey(BlockDrift::State state);
// "below" or "above".
QString driftDirectionKey(BlockDrift::Direction direction);
