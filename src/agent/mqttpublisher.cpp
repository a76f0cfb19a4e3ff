#include "agent/mqttpublisher.h"

#include <QMetaObject>

#include <mosquitto.h>

namespace {

// One library start for the whole process, as libmosquitto asks.
struct LibraryUse
{
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

const int kKeepAliveSeconds = 30;
const unsigned kFirstPauseSeconds = 1;
const unsigned kLongestPauseSeconds = 60;

QString libraryError(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

}  // namespace

MqttPublisher::MqttPublisher(QObject *parent)
    : QObject(parent)
{
    static LibraryUse library;
}

MqttPublisher::~MqttPublisher()
{
    stop();
    if (m_client)
        mosquitto_destroy(m_client);
}

bool MqttPublisher::start(const AgentOptions &options, const QString &base, QString *error)
{
    m_base = base;
    const QByteArray clientId = QStringLiteral("zarion-agent-%1").arg(base).replace(QLatin1Char('/'), QLatin1Char('-')).toUtf8();
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("клиент MQTT не создан");
        return false;
    }
    if (!configure(options, error))
        return false;
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_subscribe_callback_set(m_client, &MqttPublisher::onSubscribe);
    mosquitto_message_callback_set(m_client, &MqttPublisher::onMessage);
    // A broker that is not there yet is normal: the library's thread keeps trying.
    const int connected = mosquitto_connect_async(m_client, options.mqttHost.toUtf8().constData(),
                                                  options.mqttPort, kKeepAliveSeconds);
    if (connected != MOSQ_ERR_SUCCESS && connected != MOSQ_ERR_ERRNO && connected != MOSQ_ERR_EAI) {
        *error = libraryError(connected);
        return false;
    }
    const int looping = mosquitto_loop_start(m_client);
    if (looping != MOSQ_ERR_SUCCESS) {
        *error = libraryError(looping);
        return false;
    }
    m_looping = true;
    return true;
}

bool MqttPublisher::configure(const AgentOptions &options, QString *error)
{
    const QByteArray will = topic(QStringLiteral("status")).toUtf8();
    int code = mosquitto_will_set(m_client, will.constData(), 7, "offline", 1, true);
    mosquitto_reconnect_delay_set(m_client, kFirstPauseSeconds, kLongestPauseSeconds, true);
    if (code == MOSQ_ERR_SUCCESS && !options.mqttUser.isEmpty()) {
        const QByteArray user = options.mqttUser.toUtf8();
        const QByteArray password = options.mqttPassword.toUtf8();
        code = mosquitto_username_pw_set(m_client, user.constData(),
                                         options.mqttPassword.isEmpty() ? nullptr : password.constData());
    }
    if (code == MOSQ_ERR_SUCCESS && options.mqttTls) {
        const QByteArray ca = options.caFile.toUtf8();
        const QByteArray cert = options.certFile.toUtf8();
        const QByteArray key = options.keyFile.toUtf8();
        code = mosquitto_tls_set(m_client, ca.constData(), nullptr,
                                 cert.isEmpty() ? nullptr : cert.constData(),
                                 key.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    if (code != MOSQ_ERR_SUCCESS)
        *error = libraryError(code);
    return code == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::stop()
{
    if (!m_looping)
        return;
    const bool wasConnected = m_connected;
    if (wasConnected)
        publish(QStringLiteral("status"), QByteArrayLiteral("offline"), 1, true);
    // The goodbye queues behind the last word; the library's thread sends both and ends.
    // Without a connection there is nothing to send, and a reconnection under way is cut.
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, !wasConnected);
    m_looping = false;
    m_connected = false;
}

bool MqttPublisher::publish(const QString &leaf, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected)
        return false;
    const QByteArray name = topic(leaf).toUtf8();
    return mosquitto_publish(m_client, nullptr, name.constData(), payload.size(), payload.constData(), qos, retain)
           == MOSQ_ERR_SUCCESS;
}

bool MqttPublisher::subscribe(const QString &leaf, int qos)
{
    if (!m_connected)
        return false;
    const QByteArray pattern = topic(leaf).toUtf8();
    int messageId = 0;
    if (mosquitto_subscribe(m_client, &messageId, pattern.constData(), qos) != MOSQ_ERR_SUCCESS)
        return false;
    return true;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int code)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, code] {
        if (code != 0) {
            emit publisher->sigDisconnected(QString::fromUtf8(mosquitto_connack_string(code)));
            return;
        }
        publisher->m_connected = true;
        emit publisher->sigConnected();
    }, Qt::QueuedConnection);
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int code)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, code] {
        const bool was = publisher->m_connected;
        publisher->m_connected = false;
        if (was)
            emit publisher->sigDisconnected(libraryError(code));
    }, Qt::QueuedConnection);
}

void MqttPublisher::onSubscribe(mosquitto *, void *self, int messageId, int, const int *)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, messageId] { emit publisher->sigSubscribed(messageId); },
                              Qt::QueuedConnection);
}

void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    const QString name = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    QMetaObject::invokeMethod(publisher, [publisher, name, payload, retained] {
        emit publisher->sigMessage(name, payload, retained);
    }, Qt::QueuedConnection);
}
