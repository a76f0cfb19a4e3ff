/*
 * Answers a server's accept error with a log line and, one pause later, a call that lets it accept
 * again. A further error starts the same round anew.
 */
#include "agent/acceptresume.h"

#include "agent/agentlog.h"

#include <QTcpServer>
#include <QTimer>

void AcceptResume::watch(QTcpServer *server, const QString &name)
{
    // The server is the context of both the connection and the timer, so neither calls into it
    // once it is destroyed.
    QObject::connect(server, &QTcpServer::acceptError, server, [server, name](QAbstractSocket::SocketError error) {
        const QString cause = error == QAbstractSocket::SocketResourceError ? QStringLiteral("не хватило открытых файлов или памяти")
                              : error == QAbstractSocket::NetworkError      ? QStringLiteral("соединение оборвалось в очереди")
                                                                            : QStringLiteral("ошибка %1").arg(int(error));
        AgentLog::limited(QStringLiteral("accept/") + name,
                          QStringLiteral("%1 не принял соединение: %2; приём новых через %3 с")
                              .arg(name, cause).arg(kPauseMs / 1000),
                          LogPriority::Warning);
        // A pause rather than at once: the files a full table lacks come back as others close.
        QTimer::singleShot(kPauseMs, server, [server] {
            // The server may have been closed during the pause.
            if (server->isListening())
                server->resumeAccepting();
        });
    });
}
