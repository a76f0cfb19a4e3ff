#pragma once

#include "link/statussendcommand.h"

#include <QByteArray>
#include <QString>

// The line under the worker: how it is readied for an exchange and let go again, and
// how the bytes of one exchange move. The worker's frames, waits, retries and poll
// cycle are the same whatever line carries them.
class WorkBase
{
public:
    virtual ~WorkBase() = default;

    // Readies the line for one exchange; false when it cannot be had.
    virtual bool openForExchange() = 0;
    // After an exchange with this result: a line that is opened per exchange closes, one
    // that is costly to open stays open while all goes well.
    virtual void endExchange(StatusSendCommand status) = 0;
    // Lets the line go at once (nothing more to send, another port chosen, the program ends).
    virtual void close() = 0;
    // Drops whatever the line still holds from before this exchange.
    virtual void discardPending() = 0;

    virtual qint64 write(const char *data, qint64 size) = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual bool waitForBytesWritten(int waitMs) = 0;
    virtual QByteArray readAll() = 0;
    // Waits at most waitMs for new bytes; true when some came.
    virtual bool waitForReadyRead(int waitMs) = 0;
    // No more bytes can come in this exchange (the other side has gone), so waiting is pointless.
    virtual bool broken() const = 0;

    // The cause of the last failure, naming the port, for the operator; empty when the
    // status text says all there is.
    virtual QString failureText() const = 0;
};
