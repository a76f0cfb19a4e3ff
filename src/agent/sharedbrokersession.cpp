/*
 * Gives one plant a broker session over a connection that outlives it. A non-empty m_base marks
 * the session open: open() sets it and relays the connection's signals, close() clears it, and
 * without it publishing and subscribing fail and messages are dropped. Incoming messages are not
 * relayed by signal but handed in through take().
 */
#include "agent/sharedbrokersession.h"

#include "agent/mqttpublisher.h"

SharedBrokerSession::SharedBrokerSession(MqttPublisher *shared, QObject *parent)
    : BrokerSession(parent), m_shared(shared)
{
}

bool SharedBrokerSession::open(const QString &base)
{
    m_base = base;
    connect(m_shared, &MqttPublisher::sigConnected, this, &BrokerSession::sigConnected);
    connect(m_shared, &MqttPublisher::sigDisconnected, this, &BrokerSession::sigDisconnected);
    connect(m_shared, &MqttPublisher::sigSubscribed, this, &BrokerSession::sigSubscribed);
    // As if the connection had just come, once the plant's own start-up is done: the
    // connection is older than the plant.
    QMetaObject::invokeMethod(this, [this] {
        // Tested when the queued call runs, since close() or a lost connection may have come
        // first.
        if (!m_base.isEmpty() && m_shared->isConnected())
            emit sigConnected();
    }, Qt::QueuedConnection);
    return true;
}

void SharedBrokerSession::close()
{
    if (m_base.isEmpty())
        return;
    // The connection stays up after this, so the plant's own offline must be sent here, while
    // m_base still lets publish() through.
    if (m_shared->isConnected())
        publish(m_base + QStringLiteral("/status"), QByteArrayLiteral("offline"), 1, true);
    for (const QString &pattern : qAsConst(m_patterns))
        m_shared->unsubscribeFrom(pattern);
    m_patterns.clear();
    disconnect(m_shared, nullptr, this, nullptr);
    m_base.clear();
}

bool SharedBrokerSession::isConnected() const
{
    return !m_base.isEmpty() && m_shared->isConnected();
}

QString SharedBrokerSession::clientId() const
{
    return m_shared->clientId();
}

bool SharedBrokerSession::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    return !m_base.isEmpty() && m_shared->publishTo(topic, payload, qos, retain);
}

bool SharedBrokerSession::subscribe(const QString &pattern, int qos, int *messageId)
{
    if (m_base.isEmpty() || !m_shared->subscribeTo(pattern, qos, messageId))
        return false;
    // A pattern subscribed again after a reconnect is kept once, so close() unsubscribes it once.
    if (!m_patterns.contains(pattern))
        m_patterns << pattern;
    return true;
}

void SharedBrokerSession::take(const QString &topic, const QByteArray &payload)
{
    if (!m_base.isEmpty())
        emit sigMessage(topic, payload);
}
