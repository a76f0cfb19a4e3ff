#pragma once

#include <QString>

// One battery block monitor's reading in the live state, kept as received.
struct UpkbValues
{
    QString voltage;
    QString temperature;
    quint8 state = 0;
};
