#pragma once

#include "link/workbase.h"

#include <QObject>

class QSerialPort;

// A serial port (a COM port, a USB virtual COM port, a pseudo-terminal): opened for
// each exchange and closed after it, with the serial library's line settings.
class WorkComPort : public QObject, public WorkBase
{
    Q_OBJECT

public:
    WorkComPort(const QString &systemLocation, QObject *parent);

    bool openForExchange() override;
    void endExchange(StatusSendCommand status) override;
    void close() override;
    void discardPending() override;
    qint64 write(const char *data, qint64 size) override;
    qint64 bytesToWrite() const override;
    bool waitForBytesWritten(int waitMs) override;
    QByteArray readAll() override;
    bool waitForReadyRead(int waitMs) override;
    bool broken() const override { return false; }
    QString failureText() const override { return QString(); }

private:
    QSerialPort *port = nullptr;
};
