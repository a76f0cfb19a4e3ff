#pragma once

#include "documents/alarmflags.h"
#include "documents/displayvalues.h"
#include "documents/documenterror.h"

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
    DocumentError error;
};
