#include "requestparser.h"

#include "link/crc16.h"
#include "link/frame.h"

RequestParser::Event RequestParser::skip(int count)
{
    m_buffer.remove(0, count);
    Event event;
    event.kind = Kind::Skipped;
    event.skipped = count;
    return event;
}

RequestParser::Event RequestParser::next()
{
    const int start = m_buffer.indexOf("->");
    if (start < 0) {
        // Keep a lone '-' at the end: it may be the first half of the next "->".
        const int keep = m_buffer.endsWith('-') ? 1 : 0;
        if (m_buffer.size() > keep)
            return skip(m_buffer.size() - keep);
        return Event();
    }
    if (start > 0)
        return skip(start);
    if (m_buffer.size() < Frame::kRequestHeaderSize)
        return Event();
    // Byte 3 of a request is always 0: "->" followed by anything else is line noise,
    // and the search goes on from the next byte.
    if (m_buffer[3] != '\0')
        return skip(1);

    Event event;
    event.command = static_cast<quint8>(m_buffer[2]);
    event.length = Frame::readLength(m_buffer, 4);
    if (event.length > m_maxLength) {
        // Waiting for that many bytes would hang the line: answer now, resynchronise.
        m_buffer.remove(0, Frame::kRequestHeaderSize);
        event.kind = Kind::TooLong;
        return event;
    }
    const qint64 frameSize = Frame::kRequestHeaderSize + qint64(event.length) + Frame::kCrcSize;
    if (m_buffer.size() < frameSize)
        return Event();

    const QByteArray frame = m_buffer.left(static_cast<int>(frameSize));
    m_buffer.remove(0, static_cast<int>(frameSize));
    if (Frame::crcMatches(frame)) {
        event.kind = Kind::Request;
        event.data = frame.mid(Frame::kRequestHeaderSize, static_cast<int>(event.length));
    } else {
        event.kind = Kind::BadCrc;
        const int body = frame.size() - Frame::kCrcSize;
        event.receivedCrc = static_cast<quint16>(static_cast<quint8>(frame[body])
                                                 | (static_cast<quint8>(frame[body + 1]) << 8));
        event.expectedCrc = crc16(frame.constData(), body);
    }
    return event;
}

int RequestParser::discard()
{
    const int size = m_buffer.size();
    m_buffer.clear();
    return size;
}
