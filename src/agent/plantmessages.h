#pragma once

#include "documents/alarmflags.h"
#include "documents/livestate.h"
#include "documents/plantvariables.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// The plant's own JSON messages on the broker: each says its format and whose plant it
// is, and the retained state, alarms and health go again only when they changed (the
// state also once per state interval), so that a poll that changes nothing costs the
// broker and its subscribers nothing.
class PlantMessages
{
public:
    // Sends one message under the plant's topics; false when it could not go.
    using Send = std::function<bool(const QString &leaf, const QByteArray &payload, int qos, bool retain)>;
    // The keys that say whose plant a message is (serial, controller, ...), as they are now.
    using Whose = std::function<QJsonObject()>;

    PlantMessages(int pollIntervalMs, int stateIntervalMs, Send send, Whose whose);

    // A new connection: each message goes again with its next call.
    void forget();
    // The message of this kind, tagged with its format and whose plant it is.
    QByteArray payload(const QString &kind, QJsonObject object) const;

    // The live state with the backup variables and when it came; force sends it unchanged.
    void publishState(const LiveState &state, const QVector<PlantVariable> &backup, const QDateTime &receivedAt, bool force);
    void publishAlarms(const LiveState &state, bool force);
    void publishHealth(const QJsonObject &health, bool force);

private:
    int m_pollIntervalMs;
    int m_stateIntervalMs;
    Send m_send;
    Whose m_whose;
    // Built anew for each state rather than assigned: the compiler misjudges LiveState assignment.
    std::optional<LiveState> m_sentState;
    QElapsedTimer m_stateClock;
    bool m_alarmsSent = false;
    AlarmFlags m_sentAlarms{};
    QJsonObject m_sentAlarmClasses;
    QByteArray m_sentHealth;
};
