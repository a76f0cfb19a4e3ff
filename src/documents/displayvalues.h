#pragma once

#include "documents/upkbvalues.h"

#include <QString>
#include <QTime>
#include <QVector>

// The battery's live state as the controller reports it. Measured values stay
// text so that the diagram shows them exactly as the controller wrote them.
struct DisplayValues
{
    quint8 status = 0;
    quint8 mode = 0;
    bool mains = false;
    QString voltage;
    QString current;
    QString capacity;
    QTime duration;
    bool closeKey = false;
    bool contactor = false;
    QString vbvCurrent;
    quint8 vbvState = 0;
    QString batteryTemperature;
    QVector<UpkbValues> upkbs;

    bool operator==(const DisplayValues &o) const
    {
        return status == o.status && mode == o.mode && mains == o.mains && voltage == o.voltage
               && current == o.current && capacity == o.capacity && duration == o.duration
               && closeKey == o.closeKey && contactor == o.contactor && vbvCurrent == o.vbvCurrent
               && vbvState == o.vbvState && batteryTemperature == o.batteryTemperature && upkbs == o.upkbs;
    }
    bool operator!=(const DisplayValues &o) const { return !(*this == o); }
};
