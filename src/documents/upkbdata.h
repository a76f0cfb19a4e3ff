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

// Lists of them grow by moving the bytes, not by copying each text.
Q_DECLARE_TYPEINFO(UpkbData, Q_MOVABLE_TYPE);
