/*
 * Publishes a terminal as a symbolic link with a lock file beside it, and takes both away again.
 * The lock file is created and locked before the link is made, so a reader that finds the link
 * finds the lock already held. The open descriptor in m_lockFd carries the lock until withdraw
 * closes it.
 */
#include "link/publishedlink.h"

#include "link/publishfolder.h"
#include "link/systemerror.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PublishedLink::~PublishedLink()
{
    withdraw();
}

bool PublishedLink::publish(const QString &target, const QString &name, QString *error)
{
    withdraw();
    if (!PublishFolder::make(error))
        return false;
    const QString link = PublishFolder::path() + QLatin1Char('/') + name;
    const QString lock = PublishFolder::lockPath(link);
    const QByteArray linkName = QFile::encodeName(link);
    const QByteArray lockName = QFile::encodeName(lock);
    // Whatever an earlier publisher of the same name left behind goes first; the lock
    // is taken on a fresh file before the link shows.
    ::unlink(linkName.constData());
    ::unlink(lockName.constData());
    // O_EXCL makes the open fail if the name has reappeared since the unlink. O_CLOEXEC keeps a
    // program started from here from inheriting the descriptor and holding the lock on after
    // withdraw.
    const int fd = ::open(lockName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError(lock);
        return false;
    }
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    if (!locked || ::symlink(QFile::encodeName(target).constData(), linkName.constData()) != 0) {
        *error = systemError(locked ? link : lock);
        ::unlink(lockName.constData());
        ::close(fd);
        return false;
    }
    m_link = link;
    m_lockFd = fd;
    return true;
}

void PublishedLink::withdraw()
{
    // Both members are reset, so a repeated call, or one with nothing published, does nothing.
    if (!m_link.isEmpty()) {
        ::unlink(QFile::encodeName(m_link).constData());
        ::unlink(QFile::encodeName(PublishFolder::lockPath(m_link)).constData());
        m_link.clear();
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}
