/*
 * Plays the controller's end of a serial line: bytes read from the terminal's master side gather
 * in a buffer, are cut into whole request frames, logged, and answered through the responder at
 * once or after the set delay. A socket notifier drives the reading, so requests are noticed only
 * while the event loop of the peer's thread runs. The counting and waiting methods work from the
 * log of received requests, which only grows.
 */
#include "helpers/scriptedpeer.h"

#include "link/frame.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(QObject *parent)
    : QObject(parent)
{
    clock.start();
    // Non-blocking mode lets readAvailable() read until nothing is left, and makes a full terminal
    // show up in writeAll() as EAGAIN.
    masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0)
        return;
    path = QString::fromLocal8Bit(::ptsname(masterFd));
    // Holding the terminal open ourselves keeps the line alive while the program
    // closes its port between exchanges, as a real controller's line stays.
    slaveFd = ::open(::ptsname(masterFd), O_RDWR | O_NOCTTY);
    // Raw mode stops the terminal from echoing, translating line ends or acting on control
    // characters, which would damage binary frames.
    termios tio{};
    if (slaveFd >= 0 && ::tcgetattr(slaveFd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slaveFd, TCSANOW, &tio);
    }
    notifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ScriptedPeer::readAvailable);
    // Until a test sets its own responder, every request gets a small document under its own
    // command number.
    respond = [](const Request &request, int) { return documentAnswer(request.command, "<ok/>"); };
}

ScriptedPeer::~ScriptedPeer()
{
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (masterFd >= 0)
        ::close(masterFd);
}

QList<quint8> ScriptedPeer::commands() const
{
    QList<quint8> result;
    for (const Request &request : received)
        result.append(request.command);
    return result;
}

int ScriptedPeer::count(quint8 command) const
{
    return commands().count(command);
}

int ScriptedPeer::countFromWatched(quint8 command) const
{
    int result = 0;
    for (const Request &request : received)
        result += request.command == command && request.fromWatched ? 1 : 0;
    return result;
}

// True when a descriptor of the watched process, other than this peer's own hold on
// the line, points at the line's terminal.
bool ScriptedPeer::watchedHoldsTheLine() const
{
    // With no process watched, every request is logged with fromWatched false.
    if (watchedPid <= 0)
        return false;
    // Each entry of this folder is a symbolic link to what the descriptor has open, so a link to
    // the slave's path means that the process holds the line.
    const QString folder = QStringLiteral("/proc/%1/fd").arg(watchedPid);
    const bool ownProcess = watchedPid == qint64(::getpid());
    const QStringList descriptors = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        if (ownProcess && descriptor.toInt() == slaveFd)
            continue;
        if (QFileInfo(folder + QLatin1Char('/') + descriptor).symLinkTarget() == path)
            return true;
    }
    return false;
}

bool ScriptedPeer::waitForCommand(quint8 command, int times, int timeoutMs)
{
    // qWaitFor() keeps the event loop running, so requests are still read and answered meanwhile.
    // Requests logged before the call count too.
    return QTest::qWaitFor([&] { return count(command) >= times; }, timeoutMs);
}

QByteArray ScriptedPeer::documentAnswer(quint8 command, const QByteArray &document)
{
    // The zero byte is part of the data block: "<ok/>" goes out as 6 bytes of data, not 5.
    return Frame::answer(command, document + QByteArray(1, '\0'));
}

void ScriptedPeer::readAvailable()
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(masterFd, chunk, sizeof chunk);
        if (got > 0) {
            buffer.append(chunk, int(got));
            continue;
        }
        // EIO only says that the program has the port closed right now.
        if (got < 0 && errno == EIO) {
            // The hang-up condition persists, so an enabled notifier would fire again and again;
            // it rests for 20 ms before the next try.
            notifier->setEnabled(false);
            QTimer::singleShot(20, this, [this] { notifier->setEnabled(true); });
        }
        break;
    }
    parseFrames();
}

void ScriptedPeer::parseFrames()
{
    for (;;) {
        const int start = buffer.indexOf("->");
        if (start < 0) {
            buffer.clear();
            return;
        }
        // Anything before the marker is dropped, so that the offsets below count from it: the
        // command at byte 2, the length from byte 4.
        buffer.remove(0, start);
        if (buffer.size() < Frame::kRequestHeaderSize)
            return;
        const quint32 length = Frame::readLength(buffer, 4);
        // Summed in 64 bits, since a length near the top of its 32-bit range would wrap. An
        // incomplete frame stays in the buffer until a later read completes it.
        const qint64 total = qint64(Frame::kRequestHeaderSize) + length + Frame::kCrcSize;
        if (buffer.size() < total)
            return;
        Request request;
        request.command = static_cast<quint8>(buffer[2]);
        request.frame = buffer.left(int(total));
        request.data = buffer.mid(Frame::kRequestHeaderSize, int(length));
        request.atMs = clock.elapsed();
        // Looked up now, because the process may close the port soon after sending.
        request.fromWatched = watchedHoldsTheLine();
        // The frame leaves the buffer before the signal and the responder run, so it is not parsed
        // twice if either of them lets more bytes be read.
        buffer.remove(0, int(total));
        received.append(request);
        const int index = received.size() - 1;
        emit requestReceived(index);
        answer(request, index);
    }
}

void ScriptedPeer::answer(const Request &request, int index)
{
    // The index is the request's position in requests(), the same number that requestReceived()
    // carried.
    const QByteArray bytes = respond(request, index);
    if (bytes.isEmpty())
        return;
    // The timer keeps its own copy of the bytes, and reading goes on during the delay.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, [this, bytes] { writeAll(bytes); });
    else
        writeAll(bytes);
}

void ScriptedPeer::writeAll(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write may take only part: if 4 of 10 bytes go out, the next round sends the other 6
        // from offset 4.
        const ssize_t put = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EAGAIN) {
            // A document longer than the terminal's buffer goes out as the other side reads it.
            pollfd writable{masterFd, POLLOUT, 0};
            // Blocks this thread for at most 5 s at a time; if no room appears, the rest of the
            // answer is dropped.
            if (::poll(&writable, 1, 5000) <= 0)
                break;
            continue;
        }
        if (put <= 0)
            break;
        done += put;
    }
}
