#pragma once

#include "agent/brokersession.h"

#include <QStringList>

class MqttPublisher;

// One of a fleet's plants on the connection the fleet shares: the fleet tells of the
// connection and routes the messages under each plant's topics to its session; leaving
// undoes the plant's subscriptions and leaves the connection to the others.
class SharedBrokerSession : public BrokerSession
{
    Q_OBJECT

public:
    explicit SharedBrokerSession(MqttPublisher *shared, QObject *parent = nullptr);

    bool open(const QString &base) override;
    void close() override;
    bool isConnected() const override;
    QString clientId() const override;
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain) override;
    bool subscribe(const QString &pattern, int qos, int *messageId) override;

    // A message the fleet routed here: one under this plant's topics.
    void take(const QString &topic, const QByteArray &payload);

private:
    MqttPublisher *m_shared;
    QString m_base;
    QStringList m_patterns;
};
