#pragma once

#include "agent/agentoptions.h"
#include "agent/brokersession.h"

class MqttPublisher;

// An agent of one controller: its own connection to the broker, made when the plant's
// topics are known (the client id and the last will name its serial number), and the
// log lines that tell of that connection.
class OwnBrokerSession : public BrokerSession
{
    Q_OBJECT

public:
    OwnBrokerSession(const AgentOptions &options, const QString &serial, QObject *parent = nullptr);
    ~OwnBrokerSession() override;

    bool open(const QString &base) override;
    void close() override;
    bool isConnected() const override;
    QString clientId() const override;
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain) override;
    bool subscribe(const QString &pattern, int qos, int *messageId) override;

private:
    void connected();
    void lost(const QString &reason);
    void attemptFailed(const QString &reason, int pauseSeconds);

    AgentOptions m_options;
    QString m_serial;
    MqttPublisher *m_mqtt = nullptr;
};
