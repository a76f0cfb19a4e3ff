#include "helpers/simulatorprocess.h"

#include "link/frame.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProgram(QStringLiteral(VIRMA_SIM_PATH));
    connect(&m_process, &QProcess::readyReadStandardError, this, &SimulatorProcess::collectLog);
}

SimulatorProcess::~SimulatorProcess()
{
    stop(3000);
}

bool SimulatorProcess::start(const QStringList &arguments, int timeoutMs)
{
    m_process.setArguments(arguments);
    m_process.start(QIODevice::ReadWrite);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("virma-sim did not start: ") + m_process.errorString();
        return false;
    }
    QString line;
    if (!readLine(&line, timeoutMs) || line.isEmpty()) {
        collectLog();
        m_error = QStringLiteral("virma-sim gave no port path; log: ") + m_log;
        return false;
    }
    m_portPath = line;
    return true;
}

bool SimulatorProcess::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs)) {
        collectLog();
        return true;
    }
    m_process.kill();
    m_process.waitForFinished(timeoutMs);
    return false;
}

bool SimulatorProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 SimulatorProcess::pid() const
{
    return m_process.processId();
}

QString SimulatorProcess::publishedLink() const
{
    return PortInfo::publishDirectory() + QStringLiteral("/virma-sim-%1").arg(pid());
}

bool SimulatorProcess::readLine(QString *line, int timeoutMs)
{
    m_process.setReadChannel(QProcess::StandardOutput);
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine()) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(std::min(left, 100));
    }
    *line = QString::fromUtf8(m_process.readLine()).trimmed();
    return true;
}

QStringList SimulatorProcess::command(const QString &line, int timeoutMs)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(timeoutMs);
    QStringList reply;
    QString text;
    while (readLine(&text, timeoutMs)) {
        reply << text;
        if (text == QLatin1String("ok") || text.startsWith(QLatin1String("error")))
            return reply;
    }
    return QStringList();
}

bool SimulatorProcess::commandOk(const QString &line, int timeoutMs)
{
    const QStringList reply = command(line, timeoutMs);
    return !reply.isEmpty() && reply.last() == QLatin1String("ok");
}

void SimulatorProcess::collectLog()
{
    m_log += QString::fromUtf8(m_process.readAllStandardError());
}

bool SimulatorProcess::waitForLog(const QString &text, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        collectLog();
        return m_log.contains(text);
    }, timeoutMs);
}

bool SimulatorProcess::waitForExit(int timeoutMs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    collectLog();
    return ended;
}

// ---------------------------------------------------------------------------

ControllerLine::~ControllerLine()
{
    close();
}

bool ControllerLine::open(const QString &path)
{
    close();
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
