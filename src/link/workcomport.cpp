/*
 * Hands each line operation to one QSerialPort, which openForExchange() opens and endExchange()
 * closes whatever the result. Only the port name is set here.
 */
#include "link/workcomport.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>

WorkComPort::WorkComPort(const QString &systemLocation, QObject *parent)
    : QObject(parent), port(new QSerialPort(this))
{
    port->setPortName(systemLocation);
}

bool WorkComPort::openForExchange()
{
    return port->open(QIODevice::ReadWrite);
}

void WorkComPort::endExchange(StatusSendCommand)
{
    port->close();
}

void WorkComPort::close()
{
    port->close();
}

void WorkComPort::discardPending()
{
    // Empties both directions, so a late answer to an earlier request is not read as the answer to
    // this one.
    port->clear();
    port->flush();
}

qint64 WorkComPort::write(const char *data, qint64 size)
{
    return port->write(data, size);
}

qint64 WorkComPort::bytesToWrite() const
{
    return port->bytesToWrite();
}

bool WorkComPort::waitForBytesWritten(int waitMs)
{
    return port->waitForBytesWritten(waitMs);
}

QByteArray WorkComPort::readAll()
{
    return port->readAll();
}

bool WorkComPort::waitForReadyRead(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    if (port->waitForReadyRead(waitMs))
        return true;
    // A plain timeout has already used up waitMs. After another error, 5 ms into a wait of 100,
    // the other 95 ms are slept.
    if (port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError) {
        // A line that reports an error returns at once; keep the pace of the wait.
        port->clearError();
        QThread::msleep(static_cast<unsigned long>(qMax<qint64>(0, deadline.remainingTime())));
    }
    return false;
}
