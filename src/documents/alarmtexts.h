#pragma once

#include "documents/alarmflags.h"

#include <QString>
#include <QStringList>

// The alarm list's entry for one flag, in the order of AlarmFlags.
QString alarmText(std::size_t index);

// The entries of the raised flags, in the alarm list's order.
QStringList activeAlarmTexts(const AlarmFlags &flags);
