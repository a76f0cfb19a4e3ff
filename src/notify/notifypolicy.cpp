/*
 * Keeps one record per incident key and turns its changes into messages. note() stores raises and
 * ends with their times, and queues the end of a told incident at once; due() checks the records
 * against the clock, adds raised and flapping messages and hands over the queue. Only those two
 * kinds pass through allow(), so ends neither use up the hourly share nor get held back by it.
 */
#include "notify/notifypolicy.h"

#include <utility>

namespace {

const qint64 kHourMs = 3600 * 1000;

} // namespace

NotifyPolicy::NotifyPolicy(const NotifyTimings &timings, Clock clock)
    : m_timings(timings)
    , m_clock(std::move(clock))
{
}

qint64 NotifyPolicy::holdOf(const QString &key, AlarmClass alarmClass) const
{
    // The link has its own hold-off, whatever its class.
    if (key == QLatin1String("link"))
        return m_timings.linkHoldMs;
    return alarmClass == AlarmClass::Critical ? m_timings.criticalHoldMs : m_timings.warningHoldMs;
}

void NotifyPolicy::forgetOldRaises(Incident &incident, qint64 now) const
{
    // Raises are appended in time order, so the expired ones are all at the front.
    while (!incident.raises.isEmpty() && now - incident.raises.first() > m_timings.flapWindowMs)
        incident.raises.removeFirst();
}

NotifyMessage NotifyPolicy::message(NotifyMessage::Kind kind, const QString &key, const Incident &incident, qint64 now) const
{
    NotifyMessage m;
    m.kind = kind;
    m.key = key;
    m.alarmClass = incident.alarmClass;
    m.text = incident.text;
    m.sinceMs = incident.sinceMs;
    m.atMs = now;
    m.raises = incident.raises.size();
    return m;
}

bool NotifyPolicy::allow(qint64 now)
{
    // The hour slides: with 20 an hour, message 21 is refused until the first of them is an hour
    // old.
    while (!m_sent.isEmpty() && now - m_sent.first() >= kHourMs)
        m_sent.removeFirst();
    if (m_sent.size() >= m_timings.messagesPerHour) {
        ++m_withheld;
        return false;
    }
    m_sent.append(now);
    return true;
}

// A flapping incident is told once it has calmed down for its hold-off, or once the
// window is over if it never does, so that the count is the whole story.
bool NotifyPolicy::isFlapDue(const QString &key, const Incident &incident, qint64 now) const
{
    if (incident.flapTold || incident.told || incident.raises.size() < m_timings.flapRaises)
        return false;
    // It has stood its hold-off, so due() tells it as a plain raise instead.
    if (incident.active && now - incident.sinceMs >= holdOf(key, incident.alarmClass))
        return false;
    return now - incident.changedMs >= holdOf(key, incident.alarmClass)
           || now - incident.raises.first() >= m_timings.flapWindowMs;
}

void NotifyPolicy::note(const QString &key, AlarmClass alarmClass, bool raised, const QString &text)
{
    if (alarmClass == AlarmClass::State)
        return;
    const qint64 now = m_clock();
    Incident &incident = m_incidents[key];
    // A repeated state changes nothing, so a second raise does not restart the hold-off. A new
    // record is inactive, so an end without a raise is dropped here too.
    if (raised == incident.active)
        return;
    incident.active = raised;
    incident.changedMs = now;
    if (raised) {
        incident.alarmClass = alarmClass;
        incident.text = text;
        incident.sinceMs = now;
        incident.raises.append(now);
        return;
    }
    // The end is told only of an incident that was told, and always: people must not be left waiting.
    if (incident.told) {
        NotifyMessage end = message(NotifyMessage::Cleared, key, incident, now);
        end.text = text;
        m_pending.append(end);
    }
    // The raises and flapTold survive the end, so that quick returns add up to flapping.
    incident.told = false;
    incident.withheld = false;
}

QVector<NotifyMessage> NotifyPolicy::due()
{
    const qint64 now = m_clock();
    for (auto it = m_incidents.begin(); it != m_incidents.end(); ++it) {
        Incident &incident = it.value();
        forgetOldRaises(incident, now);
        // With no raise left in the window, a later burst may be told as flapping again.
        if (incident.raises.isEmpty())
            incident.flapTold = false;
        if (isFlapDue(it.key(), incident, now)) {
            // Set before allow(), so a refused flapping message is not tried again at each call
            // but only counted.
            incident.flapTold = true;
            if (allow(now)) {
                NotifyMessage flapping = message(NotifyMessage::Flapping, it.key(), incident, now);
                flapping.sinceMs = incident.raises.first();
                // The next message to pass carries the count and clears it: after three refusals
                // it says 3.
                flapping.withheld = std::exchange(m_withheld, 0);
                m_pending.append(flapping);
            }
            continue;
        }
        // With a hold-off of 30000 ms, a raise at 0 yields nothing at 29999 and is told at 30000.
        if (incident.active && !incident.told && !incident.withheld
            && now - incident.sinceMs >= holdOf(it.key(), incident.alarmClass)) {
            // A withheld incident's end is not told either: it would come unannounced.
            incident.withheld = !allow(now);
            incident.told = !incident.withheld;
            // The comings and goings before it are part of this incident's story.
            incident.flapTold = true;
            if (incident.told) {
                NotifyMessage raised = message(NotifyMessage::Raised, it.key(), incident, now);
                raised.withheld = std::exchange(m_withheld, 0);
                m_pending.append(raised);
            }
        }
    }
    QVector<NotifyMessage> out;
    // The swap empties the queue, so each message is handed out once; ends queued by note() come
    // first.
    out.swap(m_pending);
    return out;
}
