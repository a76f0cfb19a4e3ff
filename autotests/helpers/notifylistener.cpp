/*
 * Binds a Unix datagram socket at the given path and reads it on demand: messages() drains what
 * the kernel has queued into a growing list, and count() searches that whole list.
 */
#include "helpers/notifylistener.h"

#include <QFile>
#include <QRegExp>

#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifyListener::NotifyListener(const QString &path)
    : m_path(path)
{
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as sun_path is refused too, since the zeroed address must keep a terminating
    // null.
    if (m_fd < 0 || std::size_t(name.size()) >= sizeof(address.sun_path))
        return;
    std::copy(name.begin(), name.end(), address.sun_path);
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
}

NotifyListener::~NotifyListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList NotifyListener::messages()
{
    char buffer[4096];
    for (;;) {
        // The socket does not block: an empty queue gives -1 and ends the loop. A datagram beyond
        // 4096 bytes is cut.
        const ssize_t size = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (size <= 0)
            break;
        m_messages.append(QString::fromUtf8(buffer, int(size)));
    }
    return m_messages;
}

int NotifyListener::count(const QString &assignment)
{
    int found = 0;
    // Escaped to match literally, but only as a beginning: "READY=1" also counts "READY=10".
    for (const QString &message : messages())
        found += message.split(QLatin1Char('\n')).filter(QRegExp(QStringLiteral("^") + QRegExp::escape(assignment))).size();
    return found;
}
