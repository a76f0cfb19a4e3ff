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
};
