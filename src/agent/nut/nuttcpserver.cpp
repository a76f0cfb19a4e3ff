/*
 * Wraps each accepted descriptor in a QSslSocket and queues it for nextPendingConnection().
 */
#include "agent/nut/nuttcpserver.h"

#include <QSslSocket>

void NutTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}
