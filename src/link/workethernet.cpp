/*
 * Carries exchanges over one TCP socket that outlives them. openForExchange() returns at once
 * while the socket is connected, and otherwise sits out the current pause and connects. A good
 * exchange resets the pause, while a failed one drops the connection and lengthens it. The cause
 * of a failure is kept as text until the next openForExchange() clears it, so it has to be read
 * before then.
 */
#include "link/workethernet.h"

#include <QTcpSocket>
#include <QThread>

namespace {

// Waits are cut into slices so that closing the program never waits on the network.
constexpr int kSliceMs = 100;

bool shuttingDown()
{
    return QThread::currentThread()->isInterruptionRequested();
}

QString socketCause(const QTcpSocket &socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("в соединении отказано (на этом адресе никто не принимает соединения или уже занят другим клиентом)");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("узел не найден");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("соединение закрыто или сброшено другой стороной");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("истекло время ожидания");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна");
    default:
        return socket.errorString();
    }
}

} // namespace

WorkEthernet::WorkEthernet(const NetworkAddress &networkAddress, QObject *parent)
    : QObject(parent), address(networkAddress), socket(new QTcpSocket(this))
{
    // Already expired, so the first connection waits for no pause.
    reconnectNotBefore = QDeadlineTimer(0);
}

bool WorkEthernet::connected() const
{
    return socket->state() == QAbstractSocket::ConnectedState;
}

bool WorkEthernet::openForExchange()
{
    failure.clear();
    if (connected())
        return true;
    // Ends a connection that is still closing or half made, so that the new attempt starts from an
    // unconnected socket.
    socket->abort();
    if (!sleepUntil(reconnectNotBefore))
        return false;
    while (!connectToServer()) {
        // A device server frees a connection we just closed only a moment later.
        const bool justClosed = closedClock.isValid() && closedClock.elapsed() < kReleaseGraceMs;
        // Only a refusal within kReleaseGraceMs of our own close is tried again, one slice later
        // and without lengthening the pause. Any other cause, or a later refusal, fails this
        // exchange.
        if (!justClosed || socket->error() != QAbstractSocket::ConnectionRefusedError
            || !sleepUntil(QDeadlineTimer(kSliceMs))) {
            growPause();
            return false;
        }
        failure.clear();
    }
    // Small buffers, so that the upload's progress follows the line, not the kernel's memory.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    // Sends small requests at once instead of holding them back to be joined with later data.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool WorkEthernet::connectToServer()
{
    socket->connectToHost(address.host(), address.port());
    const QDeadlineTimer deadline(kConnectWaitMs);
    while (!shuttingDown()) {
        if (socket->waitForConnected(int(qMin<qint64>(kSliceMs, qMax<qint64>(1, deadline.remainingTime())))))
            return true;
        // The socket has given up on this attempt, so its own error is the cause to report.
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            noteSocketFailure();
            return false;
        }
        if (deadline.hasExpired()) {
            socket->abort();
            noteFailure(QStringLiteral("нет ответа на установление соединения за %1 с").arg(kConnectWaitMs / 1000));
            return false;
        }
    }
    socket->abort();
    return false;
}

// A pause before a new connection, given up when the program ends.
bool WorkEthernet::sleepUntil(const QDeadlineTimer &deadline) const
{
    while (!deadline.hasExpired()) {
        if (shuttingDown())
            return false;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(kSliceMs, deadline.remainingTime())));
    }
    // Asked once more, because the request to end can come during the last slice, or the deadline
    // may have passed before the loop began.
    return !shuttingDown();
}

void WorkEthernet::endExchange(StatusSendCommand status)
{
    if (status == LinkOk) {
        // The next failure starts again from the shortest pause.
        reconnectPauseMs = 0;
        return;
    }
    // After a failed exchange the stream may still carry a late answer: start afresh.
    if (failure.isEmpty() && status == AnswerTimeout)
        noteFailure(QStringLiteral("контроллер не ответил вовремя"));
    dropConnection();
    growPause();
}

void WorkEthernet::dropConnection()
{
    // The clock starts only when there was something to close, so closing an idle line again does
    // not stretch the grace period.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        closedClock.start();
    socket->abort();
}

void WorkEthernet::growPause()
{
    // Successive failures give 250, 500, 1000, 2000, 4000 and then 8000 ms, where it stays.
    reconnectPauseMs = reconnectPauseMs == 0 ? kFirstReconnectPauseMs
                                             : qMin(kLongestReconnectPauseMs, reconnectPauseMs * 2);
    reconnectNotBefore = QDeadlineTimer(reconnectPauseMs);
}

void WorkEthernet::close()
{
    dropConnection();
}

void WorkEthernet::discardPending()
{
    socket->readAll();
}

qint64 WorkEthernet::write(const char *data, qint64 size)
{
    return socket->write(data, size);
}

qint64 WorkEthernet::bytesToWrite() const
{
    return socket->bytesToWrite();
}

bool WorkEthernet::waitForBytesWritten(int waitMs)
{
    if (socket->waitForBytesWritten(waitMs))
        return true;
    // A mere timeout leaves the cause empty, so that endExchange() can name the missing answer
    // instead.
    if (!connected())
        noteSocketFailure();
    return false;
}

QByteArray WorkEthernet::readAll()
{
    return socket->readAll();
}

bool WorkEthernet::waitForReadyRead(int waitMs)
{
    if (socket->waitForReadyRead(waitMs))
        return true;
    if (!connected())
        noteSocketFailure();
    return false;
}

bool WorkEthernet::broken() const
{
    // Bytes received before the other side closed still count, so an answer followed at once by a
    // close can be read to its end.
    return !connected() && socket->bytesAvailable() == 0;
}

void WorkEthernet::noteSocketFailure()
{
    // The first cause stands; later waits on the same dead socket do not replace it.
    if (failure.isEmpty())
        noteFailure(socketCause(*socket));
}

void WorkEthernet::noteFailure(const QString &cause)
{
    // Both values go in with one arg() call, so a percent sign inside the first is not taken for a
    // placeholder.
    failure = QStringLiteral("Сетевой порт %1: %2.").arg(address.toString(), cause);
}
