#include "agent/mqttpublisher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <poll.h>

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
// How often the library's keep-alive is looked after; well inside the keep-alive itself.
const int kKeepAliveTurnMs = 1000;
// How long stop() waits for the broker to acknowledge what was sent before it disconnects.
const int kAckWaitMs = 1500;
// How long stop() waits for the goodbye to leave.
const int kGoodbyeWaitMs = 500;
// Packets read in one turn at most, so that a busy broker cannot hold the loop.
const int kReadsPerTurn = 64;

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

MqttPublisher *publisherOf(void *data)
{
    return static_cast<MqttPublisher *>(data);
}

void onConnect(mosquitto *, void *data, int code)
{
    publisherOf(data)->onLibraryConnect(code);
}

void onDisconnect(mosquitto *, void *data, int code)
{
    publisherOf(data)->onLibraryDisconnect(code);
}

void onPublish(mosquitto *, void *data, int messageId)
{
    publisherOf(data)->onLibraryPublish(messageId);
}

void onSubscribe(mosquitto *, void *data, int messageId, int, const int *)
{
    publisherOf(data)->onLibrarySubscribe(messageId);
}

void onMessage(mosquitto *, void *data, const mosquitto_message *message)
{
    publisherOf(data)->onLibraryMessage(message);
}

void onLog(mosquitto *, void *data, int level, const char *text)
{
    if (level & MOSQ_LOG_ERR)
        publisherOf(data)->onLibraryError(QString::fromUtf8(text));
}

} // namespace

MqttPublisher::MqttPublisher(QObject *parent)
    : QObject(parent)
{
    static LibraryUse library;
    m_keepAliveTimer.setInterval(kKeepAliveTurnMs);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &MqttPublisher::keepAlive);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttPublisher::beginAttempt);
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
    m_host = options.mqttHost;
    m_port = options.mqttPort;
    m_tls = options.mqttTls;
    m_stopping = false;
    m_everAttempted = false;
    m_pauseSeconds = kFirstPauseSeconds;
    m_client = mosquitto_new(clientId.toUtf8().constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("клиент MQTT не создан: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!configure(options, error)) {
        mosquitto_destroy(m_client);
        m_client = nullptr;
        return false;
    }
    mosquitto_connect_callback_set(m_client, &onConnect);
    mosquitto_disconnect_callback_set(m_client, &onDisconnect);
    mosquitto_subscribe_callback_set(m_client, &onSubscribe);
    mosquitto_publish_callback_set(m_client, &onPublish);
    mosquitto_message_callback_set(m_client, &onMessage);
    mosquitto_log_callback_set(m_client, &onLog);
    // Begun from the event loop, so that the caller connects to the signals first.
    m_retryTimer.start(0);
    return true;
}

bool MqttPublisher::configure(const AgentOptions &options, QString *error)
{
    const QByteArray will = topic(QStringLiteral("status")).toUtf8();
    int code = mosquitto_will_set(m_client, will.constData(), 7, "offline", 1, true);
    // Every message goes on the wire at once rather than wait for earlier ones to be
    // acknowledged: the goodbyes at a stop come behind all of them, not lost behind a
    // queue that the disconnection cuts off (many plants share one connection).
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, 65535);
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

// One attempt: the broker's name is looked up away from the loop, then each of its
// addresses is tried in turn until one answers.
void MqttPublisher::beginAttempt()
{
    if (!m_client || m_stopping)
        return;
    if (m_everAttempted)
        emit sigReconnecting();
    m_everAttempted = true;
    m_sessionUp = false;
    m_refusal.clear();
    m_libraryError.clear();
    const QHostAddress literal(m_host);
    if (!literal.isNull()) {
        m_addresses = {literal};
        m_nextAddress = 0;
        connectToNextAddress();
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_host, this, &MqttPublisher::lookedUp);
}

void MqttPublisher::lookedUp(const QHostInfo &info)
{
    m_lookupId = -1;
    if (m_stopping)
        return;
    m_addresses = info.addresses();
    m_nextAddress = 0;
    if (info.error() != QHostInfo::NoError || m_addresses.isEmpty()) {
        attemptFailed(QStringLiteral("имя узла не найдено (%1)").arg(info.errorString()));
        return;
    }
    connectToNextAddress();
}

void MqttPublisher::connectToNextAddress()
{
    const QHostAddress address = m_addresses.at(m_nextAddress++);
    // Over TLS the library checks the broker's certificate against the name it is given,
    // so it gets the name (just looked up) rather than the address.
    const QByteArray target = m_tls && QHostAddress(m_host).isNull() ? m_host.toUtf8() : address.toString().toUtf8();
    m_ended = false;
    errno = 0;
    const int code = mosquitto_connect_async(m_client, target.constData(), m_port, kKeepAliveSeconds);
    const int error = errno;
    followSocket();
    if (code != MOSQ_ERR_SUCCESS) {
        dropNotifiers();
        attemptFailed(causeOf(code, error));
    }
}

void MqttPublisher::readable()
{
    for (int turn = 0; turn < kReadsPerTurn && m_watched >= 0 && !m_ended; ++turn) {
        errno = 0;
        const int code = mosquitto_loop_read(m_client, 1);
        const int error = errno;
        if (code != MOSQ_ERR_SUCCESS && !m_ended) {
            // The library tells some failures (a TLS handshake refused) without ending the connection itself.
            m_ended = true;
            m_endCode = code;
            m_endErrno = error;
        }
        if (error == EAGAIN || error == EWOULDBLOCK || mosquitto_socket(m_client) != m_watched)
            break;
    }
    followSocket();
}

void MqttPublisher::writable()
{
    // While the TLS handshake is under way the library carries it on only when reading.
    if (m_tls && !m_sessionUp) {
        readable();
        if (m_watched < 0)
            return;
    }
    errno = 0;
    const int code = mosquitto_loop_write(m_client, 1);
    if (code != MOSQ_ERR_SUCCESS && !m_ended) {
        m_ended = true;
        m_endCode = code;
        m_endErrno = errno;
    }
    followSocket();
}

void MqttPublisher::keepAlive()
{
    if (m_watched < 0)
        return;
    errno = 0;
    const int code = mosquitto_loop_misc(m_client);
    if (code != MOSQ_ERR_SUCCESS && !m_ended) {
        m_ended = true;
        m_endCode = code;
        m_endErrno = errno;
    }
    followSocket();
}

// Watches the library's socket as it is now (a new one after connecting, none after a
// loss) and for writing only while the library has something to send; then handles a
// connection that ended during the last call.
void MqttPublisher::followSocket()
{
    const int socket = m_client ? mosquitto_socket(m_client) : -1;
    if (socket != m_watched || m_ended)
        dropNotifiers();
    if (socket >= 0 && !m_ended) {
        if (!m_readNotifier) {
            m_watched = socket;
            m_readNotifier.reset(new QSocketNotifier(socket, QSocketNotifier::Read));
            connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttPublisher::readable);
            m_writeNotifier.reset(new QSocketNotifier(socket, QSocketNotifier::Write));
            connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttPublisher::writable);
            m_keepAliveTimer.start();
        }
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
    }
    if (m_ended && !m_stopping) {
        m_ended = false;
        endOfConnection();
    }
}

void MqttPublisher::dropNotifiers()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_watched = -1;
    m_keepAliveTimer.stop();
}

void MqttPublisher::endOfConnection()
{
    const QString cause = causeOf(m_endCode, m_endErrno);
    if (!m_sessionUp) {
        attemptFailed(cause);
        return;
    }
    m_sessionUp = false;
    m_pauseSeconds = kFirstPauseSeconds;
    const bool was = m_connected;
    m_connected = false;
    if (was)
        emit sigDisconnected(cause);
    m_retryTimer.start(m_pauseSeconds * 1000);
}

void MqttPublisher::attemptFailed(const QString &cause)
{
    if (m_stopping)
        return;
    // Another address of the same broker is tried at once; a broker that said no is not asked again so soon.
    if (m_refusal.isEmpty() && m_nextAddress < m_addresses.size()) {
        connectToNextAddress();
        return;
    }
    emit sigAttemptFailed(cause, m_pauseSeconds);
    m_retryTimer.start(m_pauseSeconds * 1000);
    m_pauseSeconds = qMin(m_pauseSeconds * 2, kLongestPauseSeconds);
}

QString MqttPublisher::causeOf(int code, int error) const
{
    if (!m_refusal.isEmpty())
        return m_refusal;
    if (code == MOSQ_ERR_TLS || !m_libraryError.isEmpty())
        return QStringLiteral("ошибка TLS: %1").arg(m_libraryError.isEmpty() ? libraryError(code) : m_libraryError);
    if (code == MOSQ_ERR_ERRNO)
        return systemCause(error);
    return libraryError(code);
}

void MqttPublisher::onLibraryConnect(int code)
{
    if (code != 0) {
        m_refusal = QString::fromUtf8(mosquitto_connack_string(code));
        return;
    }
    m_sessionUp = true;
    // Told from the event loop: the slots publish and subscribe, which the library
    // takes from its own callbacks only by queueing.
    QMetaObject::invokeMethod(this, &MqttPublisher::onSessionUp, Qt::QueuedConnection);
}

void MqttPublisher::onSessionUp()
{
    if (!m_sessionUp || m_connected)
        return;
    m_pauseSeconds = kFirstPauseSeconds;
    m_connected = true;
    emit sigConnected();
    followSocket();
}

void MqttPublisher::onLibraryDisconnect(int code)
{
    m_ended = true;
    m_endCode = code;
    m_endErrno = errno;
}

void MqttPublisher::onLibraryPublish(int messageId)
{
    m_unacked.erase(messageId);
}

void MqttPublisher::onLibrarySubscribe(int messageId)
{
    QMetaObject::invokeMethod(this, [this, messageId] { emit sigSubscribed(messageId); }, Qt::QueuedConnection);
}

void MqttPublisher::onLibraryMessage(const mosquitto_message *message)
{
    const QString name = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    QMetaObject::invokeMethod(this, [this, name, payload, retained] { emit sigMessage(name, payload, retained); },
                              Qt::QueuedConnection);
}

void MqttPublisher::onLibraryError(const QString &text)
{
    m_libraryError = text;
}

// Runs the library on its socket alone until done() or the time is up: a stop must
// not hand the agent's other work a turn while it says goodbye.
void MqttPublisher::drainUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        const int socket = mosquitto_socket(m_client);
        if (socket < 0)
            return;
        pollfd watch{socket, short(POLLIN | (mosquitto_want_write(m_client) ? POLLOUT : 0)), 0};
        if (::poll(&watch, 1, int(qMax<qint64>(1, deadline.remainingTime()))) < 0 && errno != EINTR)
            return;
        if (watch.revents & (POLLIN | POLLERR | POLLHUP))
            mosquitto_loop_read(m_client, 1);
        if (mosquitto_socket(m_client) >= 0 && (watch.revents & POLLOUT))
            mosquitto_loop_write(m_client, 1);
    }
}

void MqttPublisher::stop()
{
    if (!m_client)
        return;
    m_retryTimer.stop();
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    // From here on an ending connection is the goodbye, not a reason to reconnect.
    m_stopping = true;
    // Without a connection there is nothing to say, and an attempt under way is cut.
    if (m_connected && mosquitto_socket(m_client) >= 0) {
        publish(QStringLiteral("status"), QByteArrayLiteral("offline"), 1, true);
        // A disconnection right behind them may cut off messages still on their way (the
        // goodbyes of the many plants that share the connection): the broker acknowledges
        // them first, within a bound.
        drainUntil([this] { return m_unacked.empty(); }, kAckWaitMs);
        if (mosquitto_disconnect(m_client) == MOSQ_ERR_SUCCESS)
            drainUntil([this] { return !mosquitto_want_write(m_client); }, kGoodbyeWaitMs);
    }
    dropNotifiers();
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_connected = false;
    m_sessionUp = false;
    m_unacked.clear();
}

bool MqttPublisher::publish(const QString &leaf, const QByteArray &payload, int qos, bool retain)
{
    return publishTo(topic(leaf), payload, qos, retain);
}

bool MqttPublisher::publishTo(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected)
        return false;
    const QByteArray name = topic.toUtf8();
    int messageId = 0;
    const bool sent = mosquitto_publish(m_client, &messageId, name.constData(), payload.size(), payload.constData(), qos,
                                        retain) == MOSQ_ERR_SUCCESS;
    if (sent && qos > 0)
        m_unacked.insert(messageId);
    followSocket();
    return sent;
}

bool MqttPublisher::subscribeTo(const QString &pattern, int qos, int *messageId)
{
    if (!m_connected)
        return false;
    const QByteArray name = pattern.toUtf8();
    int id = 0;
    const bool done = mosquitto_subscribe(m_client, &id, name.constData(), qos) == MOSQ_ERR_SUCCESS;
    if (messageId)
        *messageId = id;
    followSocket();
    return done;
}

bool MqttPublisher::unsubscribeFrom(const QString &pattern)
{
    if (!m_connected)
        return false;
    const QByteArray name = pattern.toUtf8();
    const bool done = mosquitto_unsubscribe(m_client, nullptr, name.constData()) == MOSQ_ERR_SUCCESS;
    followSocket();
    return done;
}
