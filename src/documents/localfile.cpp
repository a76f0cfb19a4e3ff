/*
 * Opens, reads and replaces files through POSIX calls and Qt's file classes. Reading goes through
 * openRegular, which settles the file's type before any byte is read; writing picks between a
 * direct write to a device and a replacement by rename. Failures come back as text for the
 * operator.
 */
#include "documents/localfile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadPiece = 1024 * 1024;

QString systemReason()
{
    // Has to be called right after the failed call, since a later one may overwrite errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool LocalFile::openRegular(const QString &path, QFile *file, QString *reason)
{
    // Without O_NONBLOCK the opening of a named pipe waits for a writer that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = systemReason();
        return false;
    }
    // The open descriptor is examined, not the path, so the file checked is the very one that is
    // read, even if the path is replaced meanwhile.
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = QStringLiteral("Это не обычный файл (устройство, канал или каталог): читаются только обычные файлы.");
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From a successful open on, the QFile owns the descriptor and closes it; until then each
    // failing branch has to close it itself.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = file->errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool LocalFile::read(const QString &path, qint64 limit, QByteArray *bytes, QString *reason)
{
    bytes->clear();
    QFile file;
    if (!openRegular(path, &file, reason))
        return false;
    const auto tooLarge = [&](qint64 size) {
        *reason = QStringLiteral("Файл слишком велик: %1 байт, допустимо не более %2 байт.").arg(size).arg(limit);
        // Drops what was read so far, so a refused file never leaves a partial result.
        bytes->clear();
        return false;
    };
    if (file.size() > limit)
        return tooLarge(file.size());
    // The size may grow while the file is read: the limit holds for what is read too.
    for (;;) {
        // Asks for up to one byte beyond the limit: with a limit of 10 and 10 bytes read, one more
        // is requested, and getting it proves the file too long.
        const QByteArray piece = file.read(qMin(kReadPiece, limit + 1 - bytes->size()));
        if (piece.isEmpty())
            break;
        bytes->append(piece);
        if (bytes->size() > limit)
            return tooLarge(bytes->size());
    }
    // An empty piece means either the end of the file or a read error; only this check tells them
    // apart.
    if (file.error() != QFile::NoError) {
        *reason = file.errorString();
        bytes->clear();
        return false;
    }
    return true;
}

QString LocalFile::write(const QString &path, const QByteArray &bytes)
{
    // A device or a pipe named by the operator (/dev/stdout) has nothing to replace.
    struct stat info = {};
    // A path that does not exist fails stat and goes on to QSaveFile, which creates the file.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        QFile device(path);
        // flush brings out an error that buffering would otherwise hide until the file is closed.
        if (device.open(QIODevice::WriteOnly) && device.write(bytes) == bytes.size() && device.flush())
            return QString();
        return device.errorString();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // Discards the temporary file, so the earlier contents of path stay.
        file.cancelWriting();
        return reason;
    }
    // The rename happens here; until it succeeds, path still holds its earlier contents.
    if (!file.commit())
        return file.errorString();
    return QString();
}
