#pragma once

#include <QString>

// One battery block monitor's reading in the live state, kept as received.
struct UpkbValues
{
    QString voltage;
    QString temperature;
    quint8 state = 0;

    bool operator==(const UpkbValues &other) const
    {
        return voltage == other.voltage && temperature == other.temperature && state == other.state;
    }
    bool operator!=(const UpkbValues &other) const { return !(*this == other); }
};
