#pragma once

#include <QString>

// A UTC offset written as ±HH:MM on the command line, the sign applying to both parts,
// as the controller's clock group takes it: hours from -12 to 13, minutes in quarter
// hours.
struct ZoneOption
{
    bool ok = false;
    int hours = 0;
    int minutes = 0;

    int offsetSeconds() const { return (hours * 60 + minutes) * 60; }

    static ZoneOption parse(const QString &text);
    // The PC's own zone now, as "Синхронизировать время" takes it.
    static ZoneOption ofComputer();
};
