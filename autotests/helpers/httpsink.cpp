/*
 * Collects the bytes of each connection in its own buffer until a whole request is in, then keeps
 * the body, answers 200 and closes. It works from socket signals, so the test's event loop must
 * run.
 */
#include "helpers/httpsink.h"

#include <QTcpSocket>

HttpSink::HttpSink(QObject *parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The pointer serves only as a key here, since the socket is already being destroyed.
            connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        }
    });
}

bool HttpSink::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

QString HttpSink::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void HttpSink::take(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    qsizetype length = 0;
    for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // A request may come in pieces: with the blank line at 100 and a length of 20, it is whole at
    // 124 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    m_bodies.append(buffer.mid(headerEnd + 4, length));
    // Keeps later bytes from recording the same body twice.
    buffer.clear();
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}
