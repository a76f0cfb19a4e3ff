#pragma once

#include <QByteArray>
#include <QtGlobal>

// One Modbus TCP application data unit: the MBAP header's transaction and unit id, and
// the protocol data unit (function code and data) it carries.
struct ModbusAdu
{
    enum class Take { Complete, Incomplete, Broken };

    // The MBAP header is seven bytes; a PDU is at most 253.
    static constexpr int kHeaderSize = 7;
    static constexpr int kLongestPdu = 253;

    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;

    // Takes the first whole unit off the front of buffer. Incomplete leaves the buffer as
    // it is; Broken (not Modbus: another protocol id, a length no PDU has) means the
    // stream cannot be followed any further and the connection is to be closed.
    static Take take(QByteArray *buffer, ModbusAdu *adu);
    // The unit as it goes on the wire.
    QByteArray bytes() const;
};
