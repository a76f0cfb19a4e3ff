#pragma once

#include <QByteArray>

// A UTC offset split as the controller's clock group shows it: both parts carry the
// offset's sign (UTC-3:30 is -3 hours and -30 minutes).
struct ClockZone
{
    int hours = 0;
    int minutes = 0;
};

// The zone of an offset in seconds east of UTC, in whole minutes truncated toward zero.
ClockZone clockZoneOf(int offsetSeconds);

// The zone byte the controller's clock command carries: the offset in quarter hours,
// hours * 4 + minutes / 15 (truncated toward zero), as a signed byte modulo 256.
QByteArray clockZoneByte(int hours, int minutes);
