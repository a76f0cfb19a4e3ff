/*
 * Opens a file for reading only if it is a regular one within a size limit, and otherwise gives
 * the reason in Russian. The descriptor is opened first and judged afterwards, so the checks
 * concern the very file that will be read, whatever happens to the path meanwhile.
 */
#include "history/regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("это папка, а не файл");
    if (S_ISFIFO(mode))
        return QStringLiteral("это канал (FIFO), а не файл");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("это устройство, а не файл");
    if (S_ISSOCK(mode))
        return QStringLiteral("это сокет, а не файл");
    return QStringLiteral("это не обычный файл");
}

}  // namespace

// The caller owns the returned descriptor and must close it; why is written only on refusal.
int RegularFile::openForReading(const QString &path, qint64 mostBytes, QString *why)
{
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = errno == ENOENT ? QStringLiteral("файла нет") : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = kindOf(st.st_mode);
        ::close(fd);
        return -1;
    }
    // A file of exactly mostBytes still passes.
    if (st.st_size > mostBytes) {
        *why = QStringLiteral("файл больше %1").arg(sizeText(mostBytes));
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was needed only for the opening; the caller gets an ordinary blocking
    // descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool RegularFile::check(const QString &path, qint64 mostBytes, QString *why)
{
    const int fd = openForReading(path, mostBytes, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString RegularFile::sizeText(qint64 bytes)
{
    // Whole megabytes, rounded down: 2048 MB reads "2 ГБ", but 1536 MB stays "1536 МБ" because it
    // is no whole number of gigabytes.
    const qint64 mb = bytes / (1024 * 1024);
    return mb >= 1024 && mb % 1024 == 0 ? QStringLiteral("%1 ГБ").arg(mb / 1024) : QStringLiteral("%1 МБ").arg(mb);
}
