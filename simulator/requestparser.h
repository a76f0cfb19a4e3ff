#pragma once

#include <QByteArray>

// Cuts the byte stream from the PC into request frames: "->", command, 0, 32-bit length
// (low byte first), data, CRC-16 (low byte first). Bytes before "->" (or a "->" not
// followed by command and 0) are skipped; a
// request split over several reads is put together; a frame whose CRC is wrong is
// dropped whole; a length beyond reason is reported at once and its header dropped.
class RequestParser
{
public:
    enum class Kind { None, Request, BadCrc, TooLong, Skipped };

    struct Event {
        Kind kind = Kind::None;
        quint8 command = 0;
        quint32 length = 0;        // declared length of the data block
        QByteArray data;           // the data block of a good request
        int skipped = 0;           // bytes thrown away (Skipped)
        quint16 receivedCrc = 0;   // BadCrc: as received
        quint16 expectedCrc = 0;   // BadCrc: as computed
    };

    static constexpr quint32 kDefaultMaxLength = 16u * 1024u * 1024u;

    explicit RequestParser(quint32 maxLength = kDefaultMaxLength) : m_maxLength(maxLength) {}

    void feed(const QByteArray &bytes) { m_buffer.append(bytes); }

    // The next complete event, or Kind::None when more bytes are needed.
    Event next();

    // Bytes of an unfinished frame waiting for the rest.
    int pending() const { return m_buffer.size(); }
    // Throws away an unfinished frame (the PC gave up on it); returns its size.
    int discard();

private:
    Event skip(int count);

    QByteArray m_buffer;
    quint32 m_maxLength;
};
