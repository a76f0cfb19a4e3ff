#pragma once

#include "lineendpoint.h"

#include <QElapsedTimer>
#include <QString>

// The simulator as a serial device server in its "TCP server" mode: it listens on a TCP
// port and serves one client at a time. While a client is connected nobody listens, so a
// second client is refused, as by a device server that takes one connection.
class NetworkEndpoint : public LineEndpoint
{
public:
    NetworkEndpoint() = default;
    ~NetworkEndpoint() override;
    NetworkEndpoint(const NetworkEndpoint &) = delete;
    NetworkEndpoint &operator=(const NetworkEndpoint &) = delete;

    // Listens on [HOST:]PORT (HOST defaults to the loopback address, PORT 0 takes a free
    // one); false with a message on failure.
    // The index-th of many plants listens on PORT+index (a free port of its own when PORT is 0).
    bool listen(const QString &hostAndPort, int index, QString *error);

    int fd() const override { return m_clientFd; }
    int listenFd() override;
    void acceptPeer() override;
    int hangUp() override;
    void dropPeer() override;
    bool hangUpEndsConversation() const override { return true; }
    QString programSidePath() const override;

private:
    bool openListener(QString *error);
    void closeClient();

    QString m_host;
    quint16 m_port = 0;
    int m_family = 0;
    int m_listenFd = -1;
    int m_clientFd = -1;
    QElapsedTimer m_lastListenTry;
};
