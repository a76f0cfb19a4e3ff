#pragma once

#include "notify/notifychannel.h"
#include "notify/notifytimings.h"

#include <QVector>

// Whom the agent tells of the plant's incidents and when: the channels and the hold-offs.
struct NotifyOptions
{
    QVector<NotifyChannel> channels;
    NotifyTimings timings;

    bool enabled() const { return !channels.isEmpty(); }
};
