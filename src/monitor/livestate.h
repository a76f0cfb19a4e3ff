#pragma once

#include "monitor/alarmflags.h"
#include "monitor/displayvalues.h"

#include <QDateTime>
#include <QString>

// One live state document as read: the values, the controller's clock, the
// alarm flags, or where the document stopped being XML.
struct LiveState
{
    DisplayValues values;
    QDateTime dateTime;
    AlarmFlags alarms{};
    bool ok = false;
    QString errorMessage;
    int errorLine = 0;
    int errorColumn = 0;
};
