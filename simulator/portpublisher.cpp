#include "portpublisher.h"

#include "link/portinfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

PortPublisher::~PortPublisher()
{
    withdraw();
}

bool PortPublisher::publish(const QString &target, QString *error)
{
    const QString directory = PortInfo::publishDirectory();
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    const QString link = directory + QStringLiteral("/virma-sim-%1").arg(::getpid());
    ::unlink(QFile::encodeName(link).constData());
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0) {
        *error = QStringLiteral("symlink %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_link = link;
    return true;
}

void PortPublisher::withdraw()
{
    if (m_link.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_link).constData());
    m_link.clear();
}
