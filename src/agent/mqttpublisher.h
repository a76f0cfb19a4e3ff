#pragma once

#include "agent/agentoptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// The agent's connection to the broker through libmosquitto: the last will "offline"
// on the status topic, TLS and a user when asked, and reconnection with a pause that
// grows up to a minute. A network thread of our own drives the library, so that every
// failed attempt is seen with its cause (a refused port, a certificate for another
// name, a broker that says no) and none ends the reconnecting for good. Its events
// come back to this object's thread as queued signals.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    explicit MqttPublisher(QObject *parent = nullptr);
    ~MqttPublisher() override;

    // A client identifier of this agent alone: the serial number, the computer and
    // the process, so that two agents never take each other's session.
    static QString clientIdFor(const QString &serial);
    // The same for an agent of many controllers named name: "zarion-fleet-…", never the
    // shape of one controller's agent.
    static QString clientIdForFleet(const QString &name);
    // text with only letters, digits, '.', '-' and '_', at most 32 of them: fit for a
    // client id or a topic level.
    static QString safeName(const QString &text);

    // Sets the client up and starts connecting in the background; the topics hang
    // under base ("zarion/<serial>"). False with the reason in *error when the
    // options cannot be used (an unreadable certificate, ...).
    bool start(const AgentOptions &options, const QString &base, const QString &clientId, QString *error);
    // Says "offline" on the status topic and disconnects cleanly, waiting at most
    // about a second for the broker.
    void stop();

    bool isConnected() const { return m_connected; }
    QString clientId() const { return m_clientId; }
    QString topic(const QString &leaf) const { return m_base + QLatin1Char('/') + leaf; }

    // False when there is no connection or the library refuses; nothing is queued
    // then, the caller publishes again after the next connection.
    bool publish(const QString &leaf, const QByteArray &payload, int qos, bool retain);
    bool subscribe(const QString &leaf, int qos);
    // The same on a whole topic name, for a connection many plants share; *messageId
    // (when given) is what sigSubscribed reports for this subscription.
    bool publishTo(const QString &topic, const QByteArray &payload, int qos, bool retain);
    bool subscribeTo(const QString &pattern, int qos, int *messageId = nullptr);
    bool unsubscribeFrom(const QString &pattern);

    // What the network thread shares with this object; declared in the source only.
    struct Link;

    // Called in this object's thread by the network thread's messages.
    void onSessionUp();
    void onSessionLost(const QString &cause);

signals:
    void sigConnected();
    // A connection that was up is lost, and why.
    void sigDisconnected(QString reason);
    // An attempt did not lead to a connection, and why; the next one follows after pauseSeconds.
    void sigAttemptFailed(QString reason, int pauseSeconds);
    // Another attempt begins after a lost connection or a failed attempt.
    void sigReconnecting();
    void sigSubscribed(int messageId);
    void sigMessage(QString topic, QByteArray payload, bool retained);

private:
    bool configure(const AgentOptions &options, QString *error);
    static void run(std::shared_ptr<Link> link);

    std::shared_ptr<Link> m_link;
    QString m_base;
    QString m_clientId;
    bool m_connected = false;
};
