#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

// A web server on a free loopback port that takes POSTs and keeps their bodies, answering
// 200, for the webhook notifications.
class HttpSink : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpSink(QObject *parent = nullptr);
    bool start(quint16 port = 0);
    QString url(const QString &path) const;
    QList<QByteArray> bodies() const { return m_bodies; }

private:
    void take(QTcpSocket *socket);

    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_bodies;
};
