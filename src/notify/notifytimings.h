#pragma once

#include <QtGlobal>

// How long an incident must stand before people are told, how a flapping one is told,
// and how many messages a plant may send in an hour.
struct NotifyTimings
{
    // A mains flicker or a short alarm sends nothing; one that stands this long sends one message.
    qint64 criticalHoldMs = 30000;
    qint64 warningHoldMs = 300000;
    // The link to the controller: a serial device server's restart is no outage.
    qint64 linkHoldMs = 120000;
    // This many raises within the window make an incident flapping: one message with the count.
    int flapRaises = 3;
    qint64 flapWindowMs = 600000;
    // Messages of one plant within an hour; clearances of messages sent always go out.
    int messagesPerHour = 20;
};
