/*
 * Splits a UTC offset and packs it into one byte.
 */
#include "documents/clockzone.h"

ClockZone clockZoneOf(int offsetSeconds)
{
    const int minutes = offsetSeconds / 60;
    return ClockZone{minutes / 60, minutes % 60};
}

QByteArray clockZoneByte(int hours, int minutes)
{
    // UTC-3:30 gives -12 - 2 = -14, sent as 0xF2.
    const int quarters = hours * 4 + minutes / 15;
    return QByteArray(1, static_cast<char>(static_cast<quint8>(quarters & 0xFF)));
}
