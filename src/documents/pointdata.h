#pragma once

#include "documents/upkbdata.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One measurement point of an archived test, with its block readings in the
// controller's order; the measured values stay the controller's texts.
struct PointData
{
    quint8 n = 0;
    QDateTime datetime;
    quint32 test_timer = 0;
    QString summ_capacity;
    QString voltage;
    QString amperage;
    QString temperature;
    QVector<UpkbData> upkb;
};

// Lists of them grow by moving the bytes, not by copying each text.
Q_DECLARE_TYPEINFO(PointData, Q_MOVABLE_TYPE);
