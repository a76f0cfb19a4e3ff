#pragma once

#include "notify/notifymessage.h"
#include "notify/notifytimings.h"

#include <QHash>
#include <QVector>

#include <functional>

// Decides what reaches people for one plant: an incident is told once it has stood its
// class's hold-off, and once more when it ends; one that keeps coming and going is told
// once as flapping, with its count; planned states are never told; at most so many
// messages an hour. Pure: the clock is given, nothing is sent here.
class NotifyPolicy
{
public:
    using Clock = std::function<qint64()>;

    NotifyPolicy(const NotifyTimings &timings, Clock clock);

    // An incident raised or ended now. States are ignored.
    void note(const QString &key, AlarmClass alarmClass, bool raised, const QString &text);
    // The messages due now: held-off incidents that have stood long enough, ends of those
    // told, flapping. Ask after each note and about once a second.
    QVector<NotifyMessage> due();

private:
    struct Incident
    {
        AlarmClass alarmClass = AlarmClass::Critical;
        QString text;
        bool active = false;
        qint64 sinceMs = 0;
        qint64 changedMs = 0;
        bool told = false;
        bool withheld = false;
        bool flapTold = false;
        QVector<qint64> raises;
    };

    qint64 holdOf(const QString &key, AlarmClass alarmClass) const;
    bool isFlapDue(const QString &key, const Incident &incident, qint64 now) const;
    void forgetOldRaises(Incident &incident, qint64 now) const;
    NotifyMessage message(NotifyMessage::Kind kind, const QString &key, const Incident &incident, qint64 now) const;
    // False when the hour's share is spent; the message is then counted as withheld.
    bool allow(qint64 now);

    NotifyTimings m_timings;
    Clock m_clock;
    QHash<QString, Incident> m_incidents;
    QVector<NotifyMessage> m_pending;
    QVector<qint64> m_sent;
    int m_withheld = 0;
};
