#pragma once

#include "link/networkaddress.h"
#include "link/workbase.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>

class QTcpSocket;

// A controller behind a serial device server in its "TCP server" mode: the bytes of a
// raw TCP connection are the serial line's bytes. The connection stays open while the
// poll cycle runs (device servers often take one client and free a closed one slowly)
// and is made anew after a failed exchange, after a pause that grows while it fails.
class WorkEthernet : public QObject, public WorkBase
{
    Q_OBJECT

public:
    WorkEthernet(const NetworkAddress &address, QObject *parent);

    bool openForExchange() override;
    void endExchange(StatusSendCommand status) override;
    void close() override;
    void discardPending() override;
    qint64 write(const char *data, qint64 size) override;
    qint64 bytesToWrite() const override;
    bool waitForBytesWritten(int waitMs) override;
    QByteArray readAll() override;
    bool waitForReadyRead(int waitMs) override;
    bool broken() const override;
    QString failureText() const override { return failure; }

    // Pauses before the connection is made again after failures: the first, and the longest.
    static constexpr int kFirstReconnectPauseMs = 250;
    static constexpr int kLongestReconnectPauseMs = 8000;
    // How long the device server may take to accept the connection.
    static constexpr int kConnectWaitMs = 5000;
    // How long after we closed a connection the device server may still refuse a new one.
    static constexpr int kReleaseGraceMs = 1500;
    static constexpr int kSendBufferBytes = 32 * 1024;

private:
    bool connected() const;
    bool connectToServer();
    bool sleepUntil(const QDeadlineTimer &deadline) const;
    void noteSocketFailure();
    void noteFailure(const QString &cause);
    void growPause();
    void dropConnection();

    NetworkAddress address;
    QTcpSocket *socket = nullptr;
    QString failure;
    int reconnectPauseMs = 0;
    QDeadlineTimer reconnectNotBefore;
    QElapsedTimer closedClock;
};
