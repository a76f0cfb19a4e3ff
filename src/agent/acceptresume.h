#pragma once

#include <QString>

class QTcpServer;

// Keeps a protocol server taking newcomers after the system refused it one: QTcpServer
// stops accepting for good on any accept error that is not a passing one (a full table
// of open files, a connection aborted in the queue), which would leave upsmon or SCADA
// outside while the server seems to run.
class AcceptResume
{
public:
    static constexpr int kPauseMs = 1000;

    // The server's name for the log ("сервер NUT", "сервер Modbus TCP").
    static void watch(QTcpServer *server, const QString &name);
};
