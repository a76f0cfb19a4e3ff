#pragma once

#include <QString>
#include <QtGlobal>

// One battery block's reading at one point of an archived test; the measured
// values stay the controller's texts.
struct UpkbData
{
    quint8 n = 0;
    QString block_voltage;
    QString block_temperature;
};
