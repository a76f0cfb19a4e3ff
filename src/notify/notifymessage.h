#pragma once

#include "documents/alarmclass.h"

#include <QString>
#include <QtGlobal>

// One message the policy decided to send: an incident that has stood its hold-off, its
// end, or a flapping incident told once with its count.
struct NotifyMessage
{
    enum Kind { Raised, Cleared, Flapping };

    Kind kind = Raised;
    // The incident: "mains", "link", or the flag's key ("virma", ...).
    QString key;
    AlarmClass alarmClass = AlarmClass::Critical;
    // The incident's Russian text («Авария сети»).
    QString text;
    // When the incident began and when this message was decided (ms since 1970, UTC).
    qint64 sinceMs = 0;
    qint64 atMs = 0;
    // Raises within the flap window, for Flapping.
    int raises = 0;
    // Messages the rate limit held back since the last one that went out.
    int withheld = 0;
};
