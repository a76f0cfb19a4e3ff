/*
 * Cuts whole Modbus TCP units off the front of a byte buffer and builds the wire bytes of a unit,
 * both with high byte first.
 */
#include "agent/modbus/modbusadu.h"

namespace {

quint16 word(const QByteArray &bytes, int at)
{
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

void appendWord(QByteArray *bytes, quint16 value)
{
    bytes->append(char(value >> 8));
    bytes->append(char(value & 0xFF));
}

}  // namespace

ModbusAdu::Take ModbusAdu::take(QByteArray *buffer, ModbusAdu *adu)
{
    if (buffer->size() < kHeaderSize)
        return Take::Incomplete;
    const quint16 protocol = word(*buffer, 2);
    // The length counts the unit id and the PDU, whose function code is one byte at least.
    const int length = word(*buffer, 4);
    // Tested before waiting for the rest, so a bad header is refused at once; 254, a unit id and
    // 253 bytes of PDU, is the longest accepted.
    if (protocol != 0 || length < 2 || length > kLongestPdu + 1)
        return Take::Broken;
    if (buffer->size() < 6 + length)
        return Take::Incomplete;
    adu->transaction = word(*buffer, 0);
    adu->unit = quint8(buffer->at(6));
    adu->pdu = buffer->mid(kHeaderSize, length - 1);
    // Bytes of a following unit stay for the next call.
    buffer->remove(0, 6 + length);
    return Take::Complete;
}

QByteArray ModbusAdu::bytes() const
{
    QByteArray out;
    out.reserve(kHeaderSize + pdu.size());
    appendWord(&out, transaction);
    appendWord(&out, 0);
    appendWord(&out, quint16(pdu.size() + 1));
    out.append(char(unit));
    out.append(pdu);
    return out;
}
