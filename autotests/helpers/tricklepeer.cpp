#include "helpers/tricklepeer.h"

#include "helpers/scriptedpeer.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A live state document padded with blanks to the length of the controller's own.
QByteArray liveStateDocument()
{
    QByteArray document("<?xml version=\"1.0\" encoding=\"UTF-8\"?><state>"
                        "<values currentDateTime=\"1704067200\" currentStatus=\"1\" currentMode=\"2\""
                        " currentMains=\"0\" currentVol=\"54.01\" currentCur=\"0.4\" currentCap=\"100\""
                        " currentDur=\"00:00:00\" closeKey=\"0\" contactorState=\"1\"/>"
                        "<EventsMasks controller=\"0\"/></state>");
    return document.leftJustified(815, ' ');
}

} // namespace

TricklePeer::TricklePeer(int pause, int promptAnswers, QObject *parent)
    : QObject(parent), pauseMs(pause), promptLeft(promptAnswers), server(new QTcpServer(this)), trickle(new QTimer(this))
{
    clock.start();
    trickle->setInterval(pauseMs);
    connect(trickle, &QTimer::timeout, this, &TricklePeer::sendNextByte);
    connect(server, &QTcpServer::newConnection, this, &TricklePeer::accept);
}

bool TricklePeer::listen()
{
    return server->listen(QHostAddress::LocalHost, 0);
}

QString TricklePeer::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server->serverPort());
}

// One connection at a time, as a device server has it: a new one replaces the old.
void TricklePeer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (client)
            client->deleteLater();
        client = socket;
        buffer.clear();
        pending.clear();
        trickle->stop();
        connect(client, &QTcpSocket::readyRead, this, &TricklePeer::readRequests);
    }
}

void TricklePeer::readRequests()
{
    buffer.append(client->readAll());
    while (buffer.size() >= Frame::kRequestHeaderSize) {
        const qint64 frameSize = Frame::kRequestHeaderSize + qint64(Frame::readLength(buffer, 4)) + Frame::kCrcSize;
        if (buffer.size() < frameSize)
            return;
        const quint8 command = quint8(buffer[2]);
        buffer.remove(0, int(frameSize));
        // A request that comes while an answer still trickles replaces it.
        const QByteArray answer = ScriptedPeer::documentAnswer(command, liveStateDocument());
        if (command == CheckLink) {
            client->write(ScriptedPeer::documentAnswer(command, QByteArray()));
            continue;
        }
        if (promptLeft > 0) {
            --promptLeft;
            client->write(answer);
            continue;
        }
        // The header comes at once, so that the worker knows the length to expect.
        slowRequests.append(clock.elapsed());
        client->write(answer.left(Frame::kHeaderSize));
        pending = answer.mid(Frame::kHeaderSize);
        trickle->start();
    }
}

void TricklePeer::sendNextByte()
{
    if (!client || pending.isEmpty()) {
        trickle->stop();
        return;
    }
    client->write(pending.left(1));
    pending.remove(0, 1);
}
