#pragma once

#include <QString>

// How much a raised flag or a journal entry weighs for the people who watch the plant:
// a critical alarm leaves the load unbacked or the battery in danger, a warning wants a
// look in working hours, a state is the plant doing what it was told (a test, a charge).
enum class AlarmClass { Critical, Warning, State };

// "critical", "warning" or "state": the word in metrics labels, MQTT and the docs.
inline QString alarmClassKey(AlarmClass alarmClass)
{
    switch (alarmClass) {
    case AlarmClass::Critical: return QStringLiteral("critical");
    case AlarmClass::Warning: return QStringLiteral("warning");
    case AlarmClass::State: break;
    }
    return QStringLiteral("state");
}
