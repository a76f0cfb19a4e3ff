#include "agent/mqttpublisher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// One library start for the whole process, as libmosquitto asks.
struct LibraryUse
{
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

const int kKeepAliveSeconds = 30;
const int kFirstPauseSeconds = 1;
const int kLongestPauseSeconds = 60;
// How long one turn of the network loop waits for traffic; a publish wakes it at once.
const int kLoopWaitMs = 500;
// How long stop() waits for the goodbye to go out and the thread to end.
const auto kStopWait = std::chrono::milliseconds(1500);
// How long stop() waits for the broker to acknowledge what was sent before it disconnects.
const auto kAckWait = std::chrono::milliseconds(1500);

QString libraryError(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

QString systemCause(int error)
{
    switch (error) {
    case ECONNREFUSED: return QStringLiteral("в соединении отказано");
    case ECONNRESET: return QStringLiteral("соединение сброшено");
    case ETIMEDOUT: return QStringLiteral("время ожидания истекло");
    case EHOSTUNREACH:
    case ENETUNREACH: return QStringLiteral("узел недоступен");
    case 0: return QStringLiteral("брокер закрыл соединение");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A client identifier allows any character, but the broker's log and access rules read better without odd ones.
QString safePart(const QString &text)
{
    QString part;
    for (const QChar c : text)
        part += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('.') || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return part.left(32);
}

} // namespace

struct MqttPublisher::Link
{
    ~Link()
    {
        if (client)
            mosquitto_destroy(client);
    }

    // Hands f the publisher in its own thread, unless the publisher is gone.
    template<typename F>
    void post(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!owner)
            return;
        MqttPublisher *publisher = owner;
        QMetaObject::invokeMethod(owner, [publisher, f] { f(publisher); }, Qt::QueuedConnection);
    }

    // Waits this long or until stop(); false when stopping.
    bool pause(int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return !wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return quit.load(); });
    }

    QString cause(int code, int error)
    {
        if (!refusal.isEmpty())
            return refusal;
        std::lock_guard<std::mutex> lock(mutex);
        if (code == MOSQ_ERR_TLS || !tlsError.isEmpty())
            return QStringLiteral("ошибка TLS: %1").arg(tlsError.isEmpty() ? libraryError(code) : tlsError);
        if (code == MOSQ_ERR_ERRNO)
            return systemCause(error);
        return libraryError(code);
    }

    mosquitto *client = nullptr;
    QByteArray host;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    MqttPublisher *owner = nullptr;
    std::atomic<bool> quit{false};
    bool finished = false;
    QString tlsError;
    // The network thread's own.
    bool sessionUp = false;
    QString refusal;
    // Messages of QoS 1 the broker has not acknowledged yet, by message id.
    std::mutex ackMutex;
    std::condition_variable acked;
    std::set<int> unacked;
};

namespace {

void onConnect(mosquitto *, void *data, int code)
{
    auto *link = static_cast<MqttPublisher::Link *>(data);
    if (code != 0) {
        link->refusal = QString::fromUtf8(mosquitto_connack_string(code));
        return;
    }
    link->sessionUp = true;
    link->post([](MqttPublisher *publisher) { publisher->onSessionUp(); });
}

void onLog(mosquitto *, void *data, int level, const char *text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto *link = static_cast<MqttPublisher::Link *>(data);
    std::lock_guard<std::mutex> lock(link->mutex);
    link->tlsError = QString::fromUtf8(text);
}

void onPublish(mosquitto *, void *data, int messageId)
{
    auto *link = static_cast<MqttPublisher::Link *>(data);
    std::lock_guard<std::mutex> lock(link->ackMutex);
    link->unacked.erase(messageId);
    link->acked.notify_all();
}

void onSubscribe(mosquitto *, void *data, int messageId, int, const int *)
{
    static_cast<MqttPublisher::Link *>(data)->post(
        [messageId](MqttPublisher *publisher) { emit publisher->sigSubscribed(messageId); });
}

void onMessage(mosquitto *, void *data, const mosquitto_message *message)
{
    const QString name = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    static_cast<MqttPublisher::Link *>(data)->post([name, payload, retained](MqttPublisher *publisher) {
        emit publisher->sigMessage(name, payload, retained);
    });
}

} // namespace

MqttPublisher::MqttPublisher(QObject *parent)
    : QObject(parent)
{
    static LibraryUse library;
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::clientIdFor(const QString &serial)
{
    return QStringLiteral("zarion-%1-%2-%3")
        .arg(safePart(serial), safePart(QSysInfo::machineHostName()))
        .arg(QCoreApplication::applicationPid());
}

QString MqttPublisher::clientIdForFleet(const QString &name)
{
    return QStringLiteral("zarion-fleet-%1-%2").arg(safePart(name)).arg(QCoreApplication::applicationPid());
}

QString MqttPublisher::safeName(const QString &text)
{
    return safePart(text);
}

bool MqttPublisher::start(const AgentOptions &options, const QString &base, const QString &clientId, QString *error)
{
    m_base = base;
    m_clientId = clientId;
    m_link = std::make_shared<Link>();
    m_link->owner = this;
    m_link->host = options.mqttHost.toUtf8();
    m_link->port = options.mqttPort;
    m_link->client = mosquitto_new(clientId.toUtf8().constData(), true, m_link.get());
    if (!m_link->client) {
        *error = QStringLiteral("клиент MQTT не создан: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_link.reset();
        return false;
    }
    if (!configure(options, error)) {
        m_link.reset();
        return false;
    }
    mosquitto_threaded_set(m_link->client, true);
    mosquitto_connect_callback_set(m_link->client, &onConnect);
    mosquitto_subscribe_callback_set(m_link->client, &onSubscribe);
    mosquitto_publish_callback_set(m_link->client, &onPublish);
    mosquitto_message_callback_set(m_link->client, &onMessage);
    mosquitto_log_callback_set(m_link->client, &onLog);
    m_link->thread = std::thread(&MqttPublisher::run, m_link);
    return true;
}

bool MqttPublisher::configure(const AgentOptions &options, QString *error)
{
    mosquitto *client = m_link->client;
    const QByteArray will = topic(QStringLiteral("status")).toUtf8();
    int code = mosquitto_will_set(client, will.constData(), 7, "offline", 1, true);
    // Every message goes on the wire at once rather than wait for earlier ones to be
    // acknowledged: the goodbyes at a stop come behind all of them, not lost behind a
    // queue that the disconnection cuts off (many plants share one connection).
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, 65535);
    if (code == MOSQ_ERR_SUCCESS && !options.mqttUser.isEmpty()) {
        const QByteArray user = options.mqttUser.toUtf8();
        const QByteArray password = options.mqttPassword.toUtf8();
        code = mosquitto_username_pw_set(client, user.constData(),
                                         options.mqttPassword.isEmpty() ? nullptr : password.constData());
    }
    if (code == MOSQ_ERR_SUCCESS && options.mqttTls) {
        const QByteArray ca = options.caFile.toUtf8();
        const QByteArray cert = options.certFile.toUtf8();
        const QByteArray key = options.keyFile.toUtf8();
        code = mosquitto_tls_set(client, ca.constData(), nullptr,
                                 cert.isEmpty() ? nullptr : cert.constData(),
                                 key.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    if (code != MOSQ_ERR_SUCCESS)
        *error = libraryError(code);
    return code == MOSQ_ERR_SUCCESS;
}

// The network thread: connects, runs the library's loop while the connection holds,
// and after each failure tells why and pauses, a little longer each time up to a minute.
void MqttPublisher::run(std::shared_ptr<Link> link)
{
    int pause = kFirstPauseSeconds;
    bool first = true;
    while (!link->quit) {
        if (!first)
            link->post([](MqttPublisher *publisher) { emit publisher->sigReconnecting(); });
        link->sessionUp = false;
        link->refusal.clear();
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->tlsError.clear();
        }
        errno = 0;
        int code = first ? mosquitto_connect(link->client, link->host.constData(), link->port, kKeepAliveSeconds)
                         : mosquitto_reconnect(link->client);
        int error = errno;
        first = false;
        // After stop() a few more turns send the goodbye; a detached thread ends with them.
        int flushTurns = 4;
        while (code == MOSQ_ERR_SUCCESS && (!link->quit || flushTurns-- > 0)) {
            code = mosquitto_loop(link->client, kLoopWaitMs, 1);
            error = errno;
        }
        if (link->quit)
            break;
        const QString cause = link->cause(code, error);
        if (link->sessionUp) {
            pause = kFirstPauseSeconds;
            link->post([cause](MqttPublisher *publisher) { publisher->onSessionLost(cause); });
        } else {
            link->post([cause, pause](MqttPublisher *publisher) { emit publisher->sigAttemptFailed(cause, pause); });
        }
        if (!link->pause(pause))
            break;
        if (!link->sessionUp)
            pause = qMin(pause * 2, kLongestPauseSeconds);
    }
    std::lock_guard<std::mutex> lock(link->mutex);
    link->finished = true;
    link->wake.notify_all();
}

void MqttPublisher::onSessionUp()
{
    m_connected = true;
    emit sigConnected();
}

void MqttPublisher::onSessionLost(const QString &cause)
{
    const bool was = m_connected;
    m_connected = false;
    if (was)
        emit sigDisconnected(cause);
}

void MqttPublisher::stop()
{
    if (!m_link)
        return;
    // The goodbye queues behind the last word; the network thread sends both and ends.
    // Without a connection there is nothing to say, and an attempt under way is cut.
    if (m_connected) {
        publish(QStringLiteral("status"), QByteArrayLiteral("offline"), 1, true);
        // A disconnection right behind them may cut off messages still on their way (the
        // goodbyes of the many plants that share the connection): the broker acknowledges
        // them first, within a bound.
        std::unique_lock<std::mutex> acks(m_link->ackMutex);
        m_link->acked.wait_for(acks, kAckWait, [this] { return m_link->unacked.empty(); });
        acks.unlock();
        mosquitto_disconnect(m_link->client);
    }
    std::unique_lock<std::mutex> lock(m_link->mutex);
    m_link->quit = true;
    m_link->wake.notify_all();
    const bool ended = m_link->wake.wait_for(lock, kStopWait, [this] { return m_link->finished; });
    // A thread still waiting on the network (a connection to a host that does not
    // answer) is left to end by itself; it no longer reaches this object.
    m_link->owner = nullptr;
    lock.unlock();
    if (ended)
        m_link->thread.join();
    else
        m_link->thread.detach();
    m_link.reset();
    m_connected = false;
}

bool MqttPublisher::publish(const QString &leaf, const QByteArray &payload, int qos, bool retain)
{
    return publishTo(topic(leaf), payload, qos, retain);
}

bool MqttPublisher::subscribe(const QString &leaf, int qos)
{
    return subscribeTo(topic(leaf), qos);
}

bool MqttPublisher::publishTo(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected)
        return false;
    const QByteArray name = topic.toUtf8();
    if (qos == 0)
        return mosquitto_publish(m_link->client, nullptr, name.constData(), payload.size(), payload.constData(), qos, retain)
               == MOSQ_ERR_SUCCESS;
    // Held while publishing, so that the acknowledgement cannot come before the id is noted.
    std::lock_guard<std::mutex> lock(m_link->ackMutex);
    int messageId = 0;
    const bool sent = mosquitto_publish(m_link->client, &messageId, name.constData(), payload.size(), payload.constData(),
                                        qos, retain) == MOSQ_ERR_SUCCESS;
    if (sent)
        m_link->unacked.insert(messageId);
    return sent;
}

bool MqttPublisher::subscribeTo(const QString &pattern, int qos, int *messageId)
{
    if (!m_connected)
        return false;
    const QByteArray name = pattern.toUtf8();
    int id = 0;
    const bool done = mosquitto_subscribe(m_link->client, &id, name.constData(), qos) == MOSQ_ERR_SUCCESS;
    if (messageId)
        *messageId = id;
    return done;
}

bool MqttPublisher::unsubscribeFrom(const QString &pattern)
{
    if (!m_connected)
        return false;
    const QByteArray name = pattern.toUtf8();
    return mosquitto_unsubscribe(m_link->client, nullptr, name.constData()) == MOSQ_ERR_SUCCESS;
}
