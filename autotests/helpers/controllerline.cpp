/*
 * Sends raw request bytes over a non-blocking descriptor, gathers the answer with poll and read,
 * and takes the frame apart. How long an answer should be is worked out from its header: the
 * result byte at offset 4 and the length at offset 8. exchange() chains write() and readAnswer(),
 * while the static functions work on bytes already read and need no open port.
 */
#include "helpers/controllerline.h"

#include "link/frame.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

ControllerLine::~ControllerLine()
{
    close();
}

bool ControllerLine::open(const QString &path)
{
    close();
    // O_NOCTTY keeps the port from becoming the controlling terminal of the test; O_NONBLOCK makes
    // reads and writes return at once, so the time limits are kept by poll.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    termios settings{};
    if (::tcgetattr(m_fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
    ::tcflush(m_fd, TCIOFLUSH);
    return true;
}

void ControllerLine::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ControllerLine::write(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer timer;
    timer.start();
    while (done < bytes.size() && timer.elapsed() < 10000) {
        const ssize_t count = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (count > 0) {
            done += count;
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            // The output buffer is full: wait up to 50 ms for room and try again, within the 10
            // seconds of the loop.
            pollfd fd{m_fd, POLLOUT, 0};
            ::poll(&fd, 1, 50);
        }
    }
    return done == bytes.size();
}

namespace {

bool isErrorResult(quint8 result)
{
    return result == 1 || result == 2 || result == 3 || result == 100 || result == 101;
}

// Bytes a complete answer needs, judged from what has arrived; 0 while unknown.
qint64 expectedAnswerSize(const QByteArray &bytes)
{
    if (bytes.size() < Frame::kHeaderSize)
        return 0;
    if (isErrorResult(static_cast<quint8>(bytes[4])))
        return Frame::kHeaderSize + Frame::kCrcSize;
    // A length of 5 gives the 12-byte header, 5 bytes of data and the CRC. The length is widened
    // first so that a huge value does not wrap in the sum.
    return Frame::kHeaderSize + qint64(Frame::readLength(bytes, 8)) + Frame::kCrcSize;
}

} // namespace

QByteArray ControllerLine::readFor(int ms)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew each round, so bytes that keep arriving do not stretch
        // the wait beyond ms.
        const int left = ms - static_cast<int>(timer.elapsed());
        if (left <= 0)
            return bytes;
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, left) > 0 && (fd.revents & POLLIN)) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0)
                bytes.append(buffer, static_cast<int>(count));
        }
    }
}

QByteArray ControllerLine::readAnswer(int timeoutMs, int graceMs)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    while (timer.elapsed() < timeoutMs) {
        const qint64 expected = expectedAnswerSize(bytes);
        if (expected > 0 && bytes.size() >= expected)
            break;
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0)
                bytes.append(buffer, static_cast<int>(count));
        }
    }
    // Surplus bytes are kept in the result, where they make answerComplete() fail on the size.
    // Silence gets no grace period.
    if (graceMs > 0 && !bytes.isEmpty())
        bytes.append(readFor(graceMs));
    return bytes;
}

QByteArray ControllerLine::exchange(const QByteArray &request, int timeoutMs, int graceMs)
{
    if (!write(request))
        return QByteArray();
    return readAnswer(timeoutMs, graceMs);
}

quint8 ControllerLine::answerCommand(const QByteArray &frame)
{
    return static_cast<quint8>(frame.at(2));
}

quint8 ControllerLine::answerResult(const QByteArray &frame)
{
    return static_cast<quint8>(frame.at(4));
}

quint32 ControllerLine::answerLength(const QByteArray &frame)
{
    return Frame::readLength(frame, 8);
}

QByteArray ControllerLine::answerPayload(const QByteArray &frame)
{
    const quint32 length = answerLength(frame);
    if (length == 0)
        return QByteArray();
    // A length of 5 yields 4 bytes from offset 12. Zero is handled above because mid() takes a
    // count of -1 as everything up to the end, CRC included.
    return frame.mid(Frame::kHeaderSize, static_cast<int>(length) - 1);
}

bool ControllerLine::answerComplete(const QByteArray &frame)
{
    if (frame.size() < Frame::kHeaderSize + Frame::kCrcSize)
        return false;
    const qint64 expected = isErrorResult(answerResult(frame))
        ? Frame::kHeaderSize + Frame::kCrcSize
        : Frame::kHeaderSize + qint64(answerLength(frame)) + Frame::kCrcSize;
    return frame.size() == expected && Frame::crcMatches(frame);
}
