#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A device server on loopback that answers the link check at once and every other
// request with a correct live state answer (830 bytes, about the controller's): the
// header at once, then the rest one byte at a time, a pause between bytes: a line that never falls silent long enough
// for a wait to run out. The first few requests may be answered at once, so that a
// window has something to show before the line slows down.
class TricklePeer : public QObject
{
    Q_OBJECT

public:
    explicit TricklePeer(int pauseMs, int promptAnswers = 0, QObject *parent = nullptr);

    bool listen();
    // The address to give the worker: tcp://127.0.0.1:<port>.
    QString address() const;
    // When each request other than the link check came, since the peer was made.
    QList<qint64> slowRequestTimes() const { return slowRequests; }
    qint64 elapsedMs() const { return clock.elapsed(); }

private:
    void accept();
    void readRequests();
    void sendNextByte();

    const int pauseMs;
    int promptLeft;
    QTcpServer *server = nullptr;
    QTcpSocket *client = nullptr;
    QTimer *trickle = nullptr;
    QByteArray buffer;
    QByteArray pending;
    QList<qint64> slowRequests;
    QElapsedTimer clock;
};
