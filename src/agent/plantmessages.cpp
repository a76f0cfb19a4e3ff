#include "agent/plantmessages.h"

#include "documents/documentschema.h"
#include "documents/livestatejson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace {

bool keyFieldsDiffer(const LiveState &a, const LiveState &b)
{
    return a.values.mains != b.values.mains || a.values.mode != b.values.mode
           || a.values.status != b.values.status || a.alarms != b.alarms;
}

// Every payload says its format, as zarionctl's documents do.
QByteArray compactJson(const QString &kind, const QJsonObject &object)
{
    return QJsonDocument(DocumentSchema::tagged(kind, object)).toJson(QJsonDocument::Compact);
}

}  // namespace

PlantMessages::PlantMessages(int pollIntervalMs, int stateIntervalMs, Send send, Whose whose)
    : m_pollIntervalMs(pollIntervalMs)
    , m_stateIntervalMs(stateIntervalMs)
    , m_send(std::move(send))
    , m_whose(std::move(whose))
{
}

void PlantMessages::forget()
{
    m_sentState.reset();
    m_alarmsSent = false;
    m_sentHealth.clear();
}

// Whose message it is, beside the topic: a historian that keeps payloads alone still
// knows the plant by its serial number, its section and labels and the operator's name.
QByteArray PlantMessages::payload(const QString &kind, QJsonObject object) const
{
    const QJsonObject whose = m_whose();
    for (auto it = whose.constBegin(); it != whose.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return compactJson(kind, object);
}

void PlantMessages::publishState(const LiveState &state, const QVector<PlantVariable> &backup, const QDateTime &receivedAt,
                                 bool force)
{
    // The poll nearest each interval sends the state: a poll that comes a few milliseconds
    // short of it (its exchange was quicker than the one before) must not hold the state
    // back for a whole further interval.
    const qint64 halfPollMs = m_pollIntervalMs / 2;
    const bool due = force || !m_sentState || keyFieldsDiffer(state, *m_sentState)
                     || m_stateClock.elapsed() + halfPollMs >= m_stateIntervalMs;
    if (!due)
        return;
    // Retained, with the time it was taken: a subscriber that comes later gets the
    // newest state and can tell how old it is.
    QJsonObject message = liveStateJson(state);
    for (const PlantVariable &variable : backup)
        message.insert(variable.jsonKey, variable.value);
    message.insert(QStringLiteral("time_utc"), receivedAt.toString(Qt::ISODateWithMs));
    if (m_send(QStringLiteral("state"), payload(QStringLiteral("status"), message), 0, true)) {
        m_sentState.emplace(state);
        m_stateClock.start();
    }
}

void PlantMessages::publishAlarms(const LiveState &state, bool force)
{
    // A flag's class changes with the plant's state (a discharge when its test ends).
    const QJsonObject classes = alarmClassesJson(state);
    if (!force && m_alarmsSent && m_sentAlarms == state.alarms && m_sentAlarmClasses == classes)
        return;
    QJsonArray active;
    for (std::size_t i = 0; i < state.alarms.size(); ++i) {
        if (state.alarms[i])
            active.append(QString::fromLatin1(alarmJsonKey(i)));
    }
    QJsonObject message;
    message.insert(QStringLiteral("active"), active);
    message.insert(QStringLiteral("classes"), classes);
    message.insert(QStringLiteral("controller_time"), liveStateJson(state).value(QStringLiteral("controller_time")));
    if (m_send(QStringLiteral("alarms"), payload(QStringLiteral("alarms"), message), 1, true)) {
        m_alarmsSent = true;
        m_sentAlarms = state.alarms;
        m_sentAlarmClasses = classes;
    }
}

void PlantMessages::publishHealth(const QJsonObject &health, bool force)
{
    const QByteArray message = payload(QStringLiteral("health-summary"), health);
    if (!force && message == m_sentHealth)
        return;
    if (m_send(QStringLiteral("health"), message, 1, true))
        m_sentHealth = message;
}
