#pragma once

#include "agent/plantpublisher.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class BrokerSession;
class MqttPublisher;

// Home Assistant's MQTT discovery for the agent's plants: a device per controller (its
// serial number as identifier) with a sensor per quantity and a binary sensor for the
// mains failure and each alarm flag, all read from the plant's own retained state and
// available only while the plant's status and the agent's last will both say "online".
// The configs are retained, and each plant keeps the list of what it published under
// its own topics ("…/discovery"), so that a later run takes back what is no longer
// there: a controller removed, blocks gone, or discovery turned off (an empty prefix).
class HaDiscoveryPublisher : public QObject, public PlantPublisher
{
    Q_OBJECT

public:
    // prefix: Home Assistant's discovery prefix, empty when discovery is off;
    // agentStatusTopic: where the shared connection's last will is said, empty for an
    // agent of one controller, whose will is on the plant's own status topic.
    HaDiscoveryPublisher(const QString &prefix, const QString &agentStatusTopic, QObject *parent = nullptr);

    // The connection many plants share (an agent of many controllers).
    void useConnection(MqttPublisher *shared);
    // The one plant's own session (an agent of one controller); null while it has none.
    void useSession(BrokerSession *session);

    void publishPlant(const PlantSnapshot &snapshot) override;
    void withdrawPlant(const QString &name, bool agentStopping) override;

    // Every config of the plant by its topic, as published with this prefix.
    static QMap<QString, QByteArray> configsFor(const QString &prefix, const PlantSnapshot &snapshot,
                                                const QString &agentStatusTopic);
    // The leaf under the plant's topics that lists its published configs, one a line.
    static QString listLeaf() { return QStringLiteral("discovery"); }
    // The topics of a list found on the broker that are to be emptied: configs of the
    // plant's own device (serial) that it no longer announces (current), each once.
    static QStringList toTakeBack(const QByteArray &listed, const QString &serial, const QStringList &current);

private:
    struct Plant
    {
        QString serial;
        QString base;
        // What the configs were made of: they are made again only when it changes.
        QString madeOf;
        QMap<QString, QByteArray> configs;
        bool sent = false;
        bool listWatched = false;
    };

    void connected();
    void message(const QString &topic, const QByteArray &payload);
    bool isConnected() const;
    bool publish(const QString &topic, const QByteArray &payload);
    void subscribe(const QString &pattern);
    void send(Plant &plant);
    void takeBack(const Plant &plant, const QByteArray &listed);
    void forget(const Plant &plant);
    void flushForgotten();
    static QByteArray listOf(const Plant &plant);

    QString m_prefix;
    QString m_agentStatusTopic;
    QPointer<QObject> m_connection;
    std::function<bool(const QString &, const QByteArray &)> m_publish;
    std::function<bool(const QString &)> m_subscribe;
    std::function<void(const QString &)> m_unsubscribe;
    std::function<bool()> m_connected;
    QHash<QString, Plant> m_plants;
    // Empty retained messages owed to the broker while it was away.
    QStringList m_forgotten;
};
