#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One entry of the plant's journal: when the PC saw it (UTC), the controller's clock
// at that moment where known, a kind for programs, a Russian text for people and the
// particulars as JSON.
struct HistoryEvent
{
    qint64 id = 0;
    qint64 timeUtcMs = 0;
    // Seconds since 1970 on the controller's clock; 0 when not known.
    qint64 controllerTime = 0;
    QString kind;
    QString text;
    QJsonObject details;
};

Q_DECLARE_METATYPE(HistoryEvent)
