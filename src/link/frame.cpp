/*
 * Lays out and takes apart the byte frames exchanged with the controller. Both builders write a
 * fixed header, a four-byte length and the data, and append the CRC last, since it covers all that
 * precedes it. In the other direction a header can be judged before its data has come, while the
 * CRC check needs the whole frame. No state is kept between calls.
 */
#include "link/frame.h"

#include "link/commandcode.h"
#include "link/crc16.h"

namespace Frame {

namespace {

void appendLength(QByteArray &frame, quint32 length)
{
    // Lowest byte first: 300 (0x12C) goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(static_cast<char>((length >> shift) & 0xFFu));
}

} // namespace

bool commandCarriesData(quint8 command)
{
    return command == WriteSettings || command == UpdateFirmware || command == SetDateTime;
}

QByteArray request(const Pack &pack)
{
    // Data given with any other command is dropped, and the length then says 0.
    const QByteArray data = commandCarriesData(pack.command) ? pack.sendData : QByteArray();
    QByteArray frame;
    frame.reserve(kRequestHeaderSize + data.size() + kCrcSize);
    frame.append('\x2D').append('\x3E').append(static_cast<char>(pack.command)).append('\0');
    appendLength(frame, static_cast<quint32>(data.size()));
    frame.append(data);
    appendCrc(frame);
    return frame;
}

QByteArray answer(quint8 command, const QByteArray &dataBlock, quint8 result)
{
    QByteArray frame;
    frame.reserve(kHeaderSize + dataBlock.size() + kCrcSize);
    frame.append('\x3C').append('\x2D').append(static_cast<char>(command)).append('\0');
    // Three zero bytes after the result put the length at offset 8, where judgeHeader reads it.
    frame.append(static_cast<char>(result)).append(3, '\0');
    appendLength(frame, static_cast<quint32>(dataBlock.size()));
    frame.append(dataBlock);
    appendCrc(frame);
    return frame;
}

QByteArray errorAnswer(quint8 command, quint8 result)
{
    return answer(command, QByteArray(), result);
}

void appendCrc(QByteArray &frame)
{
    const quint16 crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFFu)).append(static_cast<char>(crc >> 8));
}

bool crcMatches(const QByteArray &frame)
{
    // Two bytes hold only a CRC: it is checked against the CRC of nothing, 0.
    if (frame.size() < kCrcSize)
        return false;
    const int body = frame.size() - kCrcSize;
    // Without the casts to quint8 a byte from 0x80 up could sign-extend and spoil the other half.
    const quint16 received = static_cast<quint16>(static_cast<quint8>(frame[body])
                                                  | (static_cast<quint8>(frame[body + 1]) << 8));
    return crc16(frame.constData(), body) == received;
}

quint32 readLength(const QByteArray &bytes, int offset)
{
    quint32 value = 0;
    // Starts at the highest byte, so 2C 01 00 00 gives 300 again.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[offset + i]);
    return value;
}

StatusSendCommand judgeHeader(const QByteArray &header, quint8 command)
{
    if (header.size() < kHeaderSize)
        return AnswerTimeout;
    // The command must be echoed, so an answer to another request is refused before its result
    // byte is looked at.
    if (static_cast<quint8>(header[0]) != 0x3C || static_cast<quint8>(header[1]) != 0x2D
        || static_cast<quint8>(header[2]) != command || header[3] != '\0')
        return AnswerNotRecognised;
    const StatusSendCommand status = statusFromResultByte(static_cast<quint8>(header[4]));
    // An error answer's length is not examined; a data block longer than any document
    // of the controller is no answer of it.
    if (status == LinkOk && readLength(header, 8) > kMaxAnswerLength)
        return AnswerNotRecognised;
    return status;
}

} // namespace Frame
