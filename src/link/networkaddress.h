#pragma once

#include <QString>

// The address of a controller behind a serial device server: tcp://HOST:PORT, where
// HOST is a host name, an IPv4 address or an IPv6 address in brackets.
class NetworkAddress
{
public:
    NetworkAddress() = default;

    // Reads an address as the operator typed it; an invalid one carries the reason.
    static NetworkAddress parse(const QString &text);
    // True when the text names a network port at all (it starts with tcp://).
    static bool looksLikeNetwork(const QString &text);

    bool isValid() const { return m_error.isEmpty() && m_port != 0; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // Why the text is not an address, in the operator's words; empty when it is one.
    QString error() const { return m_error; }
    // The address written the one way the program keeps and shows it.
    QString toString() const;

    static QString scheme() { return QStringLiteral("tcp://"); }

private:
    static NetworkAddress invalid(const QString &reason);
    static bool validHostName(const QString &host);

    QString m_host;
    quint16 m_port = 0;
    QString m_error;
};
