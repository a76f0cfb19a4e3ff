/*
 * Gives one plant a broker connection of its own by wrapping an MqttPublisher that exists only
 * between open() and close(). Calls go down to the publisher and its signals come back up: some
 * pass straight on, while connects, losses and failed attempts pass through private slots that log
 * them first. Without a publisher, the queries and sends answer false or empty.
 */
#include "agent/ownbrokersession.h"

#include "agent/agentlog.h"
#include "agent/mqttpublisher.h"

OwnBrokerSession::OwnBrokerSession(const AgentOptions &options, const QString &serial, QObject *parent)
    : BrokerSession(parent), m_options(options), m_serial(serial)
{
}

OwnBrokerSession::~OwnBrokerSession()
{
    close();
}

bool OwnBrokerSession::open(const QString &base)
{
    // The publisher is kept even when start() fails below; close() or the destructor disposes of
    // it.
    m_mqtt = new MqttPublisher(this);
    // Connected before start(), so a signal raised during the start is not missed.
    connect(m_mqtt, &MqttPublisher::sigConnected, this, &OwnBrokerSession::connected);
    connect(m_mqtt, &MqttPublisher::sigDisconnected, this, &OwnBrokerSession::lost);
    connect(m_mqtt, &MqttPublisher::sigAttemptFailed, this, &OwnBrokerSession::attemptFailed);
    connect(m_mqtt, &MqttPublisher::sigReconnecting, this, &BrokerSession::sigReconnecting);
    connect(m_mqtt, &MqttPublisher::sigSubscribed, this, &BrokerSession::sigSubscribed);
    connect(m_mqtt, &MqttPublisher::sigMessage, this,
            [this](const QString &topic, const QByteArray &payload) { emit sigMessage(topic, payload); });
    QString reason;
    if (!m_mqtt->start(m_options, base, MqttPublisher::clientIdFor(m_serial), &reason)) {
        AgentLog::line(QStringLiteral("MQTT не запущен: %1").arg(reason), LogPriority::Error);
        return false;
    }
    AgentLog::line(QStringLiteral("MQTT: темы %1/…, клиент %2").arg(base, m_mqtt->clientId()));
    return true;
}

void OwnBrokerSession::close()
{
    if (!m_mqtt)
        return;
    // The publisher's goodbye is the plant's: "offline" on its status topic.
    m_mqtt->stop();
    // Cut only after stop(), so signals raised while stopping still get through, but none
    // afterwards.
    disconnect(m_mqtt, nullptr, this, nullptr);
    m_mqtt->deleteLater();
    // A null pointer makes a second close(), such as the destructor's, do nothing.
    m_mqtt = nullptr;
}

bool OwnBrokerSession::isConnected() const
{
    return m_mqtt && m_mqtt->isConnected();
}

QString OwnBrokerSession::clientId() const
{
    return m_mqtt ? m_mqtt->clientId() : QString();
}

bool OwnBrokerSession::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    // PlantAgent reads false as not sent and keeps the event or test for a later try.
    return m_mqtt && m_mqtt->publishTo(topic, payload, qos, retain);
}

bool OwnBrokerSession::subscribe(const QString &pattern, int qos, int *messageId)
{
    // Without a publisher messageId is left untouched.
    return m_mqtt && m_mqtt->subscribeTo(pattern, qos, messageId);
}

void OwnBrokerSession::connected()
{
    AgentLog::line(QStringLiteral("брокер MQTT на связи"));
    emit sigConnected();
}

void OwnBrokerSession::lost(const QString &reason)
{
    AgentLog::limited(QStringLiteral("mqtt-lost/"), QStringLiteral("брокер MQTT потерян (%1); переподключение").arg(reason));
    // Emitted even when the log limit holds the line back.
    emit sigDisconnected();
}

void OwnBrokerSession::attemptFailed(const QString &reason, int pauseSeconds)
{
    AgentLog::limited(QStringLiteral("mqtt-attempt/"), QStringLiteral("брокер MQTT %1:%2 недоступен: %3; новая попытка через %4 с")
                                                          .arg(m_options.mqttHost).arg(m_options.mqttPort)
                                                          .arg(AgentLog::escaped(reason)).arg(pauseSeconds));
}
