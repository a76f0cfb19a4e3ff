#include "agent/metricsserver.h"

#include "agent/agentlog.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";
const char kHtmlType[] = "text/html; charset=utf-8";

bool fillAddress(const QString &host, quint16 port, sockaddr_storage *address, QString *error)
{
    const QHostAddress parsed(host);
    std::memset(address, 0, sizeof *address);
    if (parsed.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(parsed.toIPv4Address());
        return true;
    }
    if (parsed.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = parsed.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        return true;
    }
    *error = QStringLiteral("адрес «%1» не понят").arg(host);
    return false;
}

MHD_Result queueText(MHD_Connection *connection, unsigned status, const QByteArray &body, const char *type = kContentType)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result answerRequest(void *server, MHD_Connection *connection, const char *url, const char *method,
                         const char *, const char *, size_t *, void **)
{
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        const QByteArray body = QByteArrayLiteral("only GET and HEAD\n");
        MHD_Response *response = MHD_create_response_from_buffer(
            size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kContentType);
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
        MHD_destroy_response(response);
        return result;
    }
    auto *self = static_cast<MetricsServer *>(server);
    if (std::strcmp(url, "/") == 0) {
        const QByteArray index = self->index();
        if (!index.isEmpty())
            return queueText(connection, MHD_HTTP_OK, index, kHtmlType);
    }
    if (std::strcmp(url, "/metrics") != 0)
        return queueText(connection, MHD_HTTP_NOT_FOUND, QByteArrayLiteral("see /metrics\n"));
    return queueText(connection, MHD_HTTP_OK, self->page());
}

// The library's complaints (a client that broke off, the connection limit reached, a
// malformed request) are an outside party's doing: one line of each kind a minute at most.
// The library's format is its own, never the client's bytes.
__attribute__((format(printf, 2, 0))) void logLibraryMessage(void *, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    QString line = QString::fromUtf8(text).trimmed();
    AgentLog::limited(QStringLiteral("metrics-server"), QStringLiteral("метрики: %1").arg(AgentLog::escaped(line)));
}

void noteConnection(void *server, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    auto *self = static_cast<MetricsServer *>(server);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        self->connectionStarted(info->connect_fd);
    else
        self->connectionClosed(info->connect_fd);
}

}  // namespace

void MetricsServer::connectionStarted(int socket)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections[socket] = std::chrono::steady_clock::now();
}

void MetricsServer::connectionClosed(int socket)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.erase(socket);
}

// The library's own timeout counts only silence, so a client sending a byte every few
// seconds would hold its connection for ever: a connection past its deadline is shut
// down here, and the library, finding it closed, lets it go. The library tells of a
// closed connection before it closes the socket, so a socket listed here is still its.
void MetricsServer::watchDeadlines()
{
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    while (!m_stopping) {
        m_watcherWake.wait_for(lock, std::chrono::milliseconds(500));
        const auto late = std::chrono::steady_clock::now() - std::chrono::seconds(kRequestDeadlineSeconds);
        for (const auto &connection : m_connections) {
            if (connection.second < late)
                ::shutdown(connection.first, SHUT_RDWR);
        }
    }
}

MetricsServer::~MetricsServer()
{
    stop();
}

bool MetricsServer::start(const QString &host, quint16 port, QString *error)
{
    sockaddr_storage address;
    if (!fillAddress(host, port, &address, error))
        return false;
    // epoll (or poll) rather than select(): an agent of a couple of hundred controllers
    // holds more than FD_SETSIZE descriptors, and select() turns away every scrape then.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
    MHD_LogCallback logger = &logLibraryMessage;
    if (address.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    // The logger comes first, or the library's first words go to standard error unchecked.
    m_daemon = MHD_start_daemon(flags, port, nullptr, nullptr,
                                &answerRequest, this,
                                MHD_OPTION_EXTERNAL_LOGGER, logger, nullptr,
                                MHD_OPTION_SOCK_ADDR, &address,
                                MHD_OPTION_CONNECTION_LIMIT, kConnections,
                                MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
                                MHD_OPTION_CONNECTION_TIMEOUT, unsigned(kRequestDeadlineSeconds),
                                MHD_OPTION_NOTIFY_CONNECTION, &noteConnection, this,
                                MHD_OPTION_END);
    if (!m_daemon) {
        *error = QStringLiteral("не удалось слушать %1:%2 (адрес занят или недоступен)").arg(host).arg(port);
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : port;
    m_stopping = false;
    m_watcher = std::thread(&MetricsServer::watchDeadlines, this);
    return true;
}

void MetricsServer::stop()
{
    if (m_watcher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_connectionsMutex);
            m_stopping = true;
        }
        m_watcherWake.notify_all();
        m_watcher.join();
    }
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

void MetricsServer::setPage(const QByteArray &page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_page = page;
}

QByteArray MetricsServer::page()
{
    if (m_source)
        return m_source();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_page;
}
