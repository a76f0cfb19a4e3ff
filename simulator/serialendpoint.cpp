/*
 * Opens and configures the descriptor the serve loop polls, reads and writes, always non-blocking.
 * In pty mode m_fd is the master and m_holdFd the held slave, and m_holdFd alone tells the two
 * modes apart. In device mode hangUp() goes through reopen(), which relies on the path
 * openDevice() stored.
 */
#include "serialendpoint.h"

#include "link/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

SerialEndpoint::~SerialEndpoint()
{
    close();
}

bool SerialEndpoint::makeRaw(int fd, QString *error)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        *error = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&settings);
    // 9600 8N1 as the program expects; on a pty the speed means nothing.
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    // With VMIN 0 an idle line could read as 0 bytes, which the serve loop takes for a hang-up;
    // with 1 a non-blocking read fails with EAGAIN instead.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = systemError("tcsetattr");
        return false;
    }
    return true;
}

bool SerialEndpoint::openPseudoTerminal(QString *error)
{
    close();
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    if (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
        *error = systemError("grantpt/unlockpt");
        close();
        return false;
    }
    const char *name = ::ptsname(m_fd);
    if (!name) {
        *error = systemError("ptsname");
        close();
        return false;
    }
    m_path = QString::fromLocal8Bit(name);
    // Raw mode is set through this descriptor, before the program opens the same path.
    m_holdFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_holdFd < 0) {
        *error = systemError("open pty");
        close();
        return false;
    }
    if (!makeRaw(m_holdFd, error)) {
        close();
        return false;
    }
    return true;
}

bool SerialEndpoint::openDevice(const QString &path, QString *error)
{
    close();
    // Stored before the open, so a later reopen() knows the path even if this attempt fails.
    m_path = path;
    return reopen(error);
}

bool SerialEndpoint::reopen(QString *error)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        *error = systemError("open");
        return false;
    }
    // A pty end or a real port: raw either way; a device that is no terminal is used as is.
    if (::isatty(m_fd) && !makeRaw(m_fd, error)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

int SerialEndpoint::hangUp()
{
    constexpr int kPauseMs = 200;
    if (ownsPseudoTerminal())
        return kPauseMs;
    // A device whose other end went away: open it again, quietly, until it is back.
    QString error;
    // A failed attempt waits 1000 ms before the next one, a successful one 200 ms.
    return reopen(&error) ? kPauseMs : 5 * kPauseMs;
}

void SerialEndpoint::close()
{
    if (m_holdFd >= 0)
        ::close(m_holdFd);
    if (m_fd >= 0)
        ::close(m_fd);
    m_holdFd = -1;
    m_fd = -1;
}
