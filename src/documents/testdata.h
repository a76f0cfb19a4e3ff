#pragma once

#include "documents/pointdata.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One battery test of the controller's archive: its summary and its points in
// the controller's order. points_count and blocks_nb are the controller's own
// figures, kept modulo 256; the readers go by the points actually present.
struct TestData
{
    QDateTime begin_datetime;
    quint32 duration = 0;
    quint16 end_code = 0;
    QString summ_capacity;
    quint8 points_count = 0;
    quint8 blocks_nb = 0;
    QVector<PointData> points;
};

// Lists of them grow by moving the bytes, not by copying each text.
Q_DECLARE_TYPEINFO(TestData, Q_MOVABLE_TYPE);
