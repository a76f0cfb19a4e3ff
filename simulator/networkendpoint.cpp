/*
 * Serves one TCP client at a time by alternating between two descriptors: a listener while nobody
 * is connected, and the client's socket afterwards. listen() must succeed first, since it settles
 * the host and port that every later reopening uses. acceptPeer() trades the listener for a
 * client; hangUp() and dropPeer() close that client and go through listenFd() to open the listener
 * again. If that fails, later calls of listenFd() retry it.
 */
#include "networkendpoint.h"

#include "link/systemerror.h"
#include "simlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kRelistenEveryMs = 1000;
constexpr int kReceiveBufferBytes = 4096;

// The host and port of [HOST:]PORT; an IPv6 host comes in brackets.
bool splitHostAndPort(const QString &text, QString *host, quint16 *port)
{
    QString portText = text;
    *host = QStringLiteral("127.0.0.1");
    // For "[::1]:4001" the "]:" is found at index 4, so the host is "::1" and the port text
    // "4001". The brackets keep the address's own colons apart from the one before the port.
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return false;
        *host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (text.contains(QLatin1Char(':'))) {
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        *host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // Port 0 passes here; openListener() later replaces it with the port the system picked.
    if (!ok || number > 65535)
        return false;
    *port = static_cast<quint16>(number);
    return true;
}

QString peerName(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto *ipv6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
        return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text)).arg(ntohs(ipv6->sin6_port));
    }
    const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(&address);
    ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(ipv4->sin_port));
}

} // namespace

NetworkEndpoint::~NetworkEndpoint()
{
    closeClient();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool NetworkEndpoint::listen(const QString &hostAndPort, int index, QString *error)
{
    if (!splitHostAndPort(hostAndPort, &m_host, &m_port)) {
        *error = QStringLiteral("--listen wants [HOST:]PORT with a numeric host, e.g. 127.0.0.1:4001");
        return false;
    }
    // The sum is computed as int, so it cannot wrap around in 16 bits before the check: port 65535
    // with index 1 gives 65536 and is refused.
    if (m_port != 0 && m_port + index > 65535) {
        *error = QStringLiteral("port %1 for plant %2 is past 65535").arg(m_port + index).arg(index + 1);
        return false;
    }
    if (m_port != 0)
        m_port = static_cast<quint16>(m_port + index);
    return openListener(error);
}

bool NetworkEndpoint::openListener(QString *error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    auto *ipv4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&address);
    const QByteArray host = m_host.toLatin1();
    // inet_pton takes only numeric addresses, so a host name is never looked up and ends in the
    // error below.
    if (::inet_pton(AF_INET, host.constData(), &ipv4->sin_addr) == 1) {
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(m_port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.constData(), &ipv6->sin6_addr) == 1) {
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(m_port);
        length = sizeof(sockaddr_in6);
    } else {
        *error = QStringLiteral("'%1' is not a numeric IPv4 or IPv6 address").arg(m_host);
        return false;
    }
    m_family = address.ss_family;
    const int fd = ::socket(m_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError("socket");
        return false;
    }
    // The listener is closed and reopened around each client, and connections just ended may still
    // hold the port in TIME_WAIT; without this option bind could then fail.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A device server buffers a few kilobytes, so a throttled line holds the sender back
    // as a real one does; the accepted connections inherit it.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 1) != 0) {
        *error = systemError("bind/listen");
        ::close(fd);
        return false;
    }
    // Port 0 asks for a free port: keep the one given, so that listening again uses it.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(m_family == AF_INET6 ? ipv6->sin6_port : ipv4->sin_port);
    m_listenFd = fd;
    return true;
}

// Besides returning the descriptor, this reopens a missing listener, at most once every
// kRelistenEveryMs. The result is -1 while a client is connected or when the port could not be
// opened.
int NetworkEndpoint::listenFd()
{
    if (m_clientFd < 0 && m_listenFd < 0
        && (!m_lastListenTry.isValid() || m_lastListenTry.elapsed() >= kRelistenEveryMs)) {
        m_lastListenTry.start();
        QString error;
        if (openListener(&error))
            SimLog::line(QStringLiteral("listening again on %1").arg(programSidePath()));
        else
            SimLog::line(QStringLiteral("cannot listen again: %1").arg(error));
    }
    return m_listenFd;
}

void NetworkEndpoint::acceptPeer()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The listener stays open when accept fails, so a later call can try again.
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Turns off Nagle's algorithm, so small writes are not held back to be merged.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    m_clientFd = fd;
    // One client at a time: nobody listens until it has gone.
    ::close(m_listenFd);
    m_listenFd = -1;
    SimLog::line(QStringLiteral("client %1 connected").arg(peerName(peer)));
}

int NetworkEndpoint::hangUp()
{
    closeClient();
    SimLog::line(QStringLiteral("client gone"));
    // An invalid timer lifts the one-second wait, so listenFd() tries at once. The client must
    // already be closed, because listenFd() opens nothing while m_clientFd is set.
    m_lastListenTry.invalidate();
    listenFd();
    return 0;
}

void NetworkEndpoint::dropPeer()
{
    closeClient();
    SimLog::line(QStringLiteral("connection dropped in the middle of an answer (fault: drop)"));
    m_lastListenTry.invalidate();
    listenFd();
}

void NetworkEndpoint::closeClient()
{
    if (m_clientFd >= 0)
        ::close(m_clientFd);
    // Resetting to -1 makes a repeated call harmless and lets listenFd() open the listener again.
    m_clientFd = -1;
}

QString NetworkEndpoint::programSidePath() const
{
    const QString host = m_family == AF_INET6 ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    return QStringLiteral("tcp://%1:%2").arg(host).arg(m_port);
}
