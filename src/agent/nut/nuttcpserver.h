#pragma once

#include <QTcpServer>

// A listening socket whose connections are QSslSockets, plain until a client asks for STARTTLS.
class NutTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
