#pragma once

#include <QByteArray>

// Common ground of the transports other than the serial one; none of them is
// served yet, so this only fixes their shape.
class WorkBase
{
public:
    virtual ~WorkBase() = default;
    virtual void exchangeData() = 0;

protected:
    QByteArray sendBuffer;
    QByteArray receiveBuffer;
    QByteArray sendDocument;
    QByteArray receiveDocument;
};
