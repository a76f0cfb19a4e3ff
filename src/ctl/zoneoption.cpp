/*
 * Makes a UTC offset either from the operator's text or from the PC's current zone, in the signed
 * hours and minutes that offsetSeconds() adds up.
 */
#include "ctl/zoneoption.h"

#include "documents/clockzone.h"

#include <QDateTime>
#include <QRegularExpression>

ZoneOption ZoneOption::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([+-])(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    ZoneOption zone;
    if (!match.hasMatch())
        return zone;
    const int sign = match.captured(1) == QLatin1String("-") ? -1 : 1;
    const int hours = match.captured(2).toInt();
    const int minutes = match.captured(3).toInt();
    // Minutes can only be 00, 15, 30 or 45. The hour limits ignore the minutes, so +13:45 and
    // -12:45 both pass.
    if (hours > 13 || (sign < 0 && hours > 12) || minutes % 15 != 0 || minutes > 45)
        return zone;
    zone.ok = true;
    zone.hours = sign * hours;
    // The minutes need the sign too: "-3:30" becomes -3 and -30, or -12600 seconds, and "-0:30"
    // would otherwise lose its minus.
    zone.minutes = sign * minutes;
    return zone;
}

ZoneOption ZoneOption::ofComputer()
{
    // The offset is the one in force now, daylight saving included.
    const ClockZone pc = clockZoneOf(QDateTime::currentDateTime().offsetFromUtc());
    ZoneOption zone;
    zone.ok = true;
    zone.hours = pc.hours;
    zone.minutes = pc.minutes;
    return zone;
}
