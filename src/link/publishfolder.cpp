/*
 * Decides where simulated ports are published and checks that the place belongs to this user
 * alone. The chain of folders from levels is the base for both sides: make creates or closes each
 * level for a publisher, and isTrusted checks the same levels without changing them for a reader.
 * servesPort then judges a single link by its owner, its target and the lock beside it.
 */
#include "link/publishfolder.h"

#include "link/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Levels {
    QString runtime;        // the runtime folder itself
    bool givenBySystem = false;
    QStringList all;        // runtime folder, then each folder below it
};

// Parents come before children, an order make relies on because mkdir creates one level at a time.
// With temp folder /tmp, user 1000 and no runtime folder given, the chain is
// /tmp/zarion-runtime-1000, then zarion-monitor in it, then ports in that.
Levels levels()
{
    Levels result;
    result.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    result.givenBySystem = !result.runtime.isEmpty() && QFileInfo(result.runtime).isDir();
    if (!result.givenBySystem)
        result.runtime = QDir::tempPath() + QStringLiteral("/zarion-runtime-%1").arg(static_cast<qulonglong>(::getuid()));
    const QString monitor = result.runtime + QStringLiteral("/zarion-monitor");
    result.all = QStringList{result.runtime, monitor, monitor + QStringLiteral("/ports")};
    return result;
}

bool ownedByUs(const struct stat &info)
{
    return info.st_uid == ::geteuid();
}

// lstat does not follow links, so a link to a folder fails S_ISDIR. Only the write bits of group
// and others matter here: 0755 passes, 0775 does not.
bool isOwnPrivateFolder(const QString &folder)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && ownedByUs(info) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes one level: a new folder is private from the start, an existing one must be ours.
bool makeLevel(const QString &folder, bool tighten, QString *error)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) == 0) {
        // Whatever the umask, the folder is the user's alone.
        if (::chmod(name.constData(), 0700) == 0)
            return true;
        *error = systemError(folder);
        return false;
    }
    // mkdir is tried first and its errno tells the cases apart, so only a name that already exists
    // goes on to the checks below.
    if (errno != EEXIST) {
        *error = systemError(folder);
        return false;
    }
    struct stat info{};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || !ownedByUs(info)) {
        *error = QStringLiteral("%1 is not a folder of this user").arg(folder);
        return false;
    }
    // Any right of group or others triggers the chmod, so an existing 0755 folder of ours becomes
    // 0700.
    if (tighten && (info.st_mode & 0077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        *error = systemError(folder);
        return false;
    }
    // Reads the mode afresh. This is the check that rejects a system-given runtime folder others
    // may write to, since that one is not tightened.
    if (!isOwnPrivateFolder(folder)) {
        *error = QStringLiteral("%1 may be written by other users").arg(folder);
        return false;
    }
    return true;
}

bool isOwnCharacterDeviceLink(const QString &linkPath)
{
    // lstat looks at the link itself for its type and owner, stat at what it points to. A link
    // whose terminal has gone fails the second call.
    const QByteArray name = QFile::encodeName(linkPath);
    struct stat link{};
    struct stat target{};
    return ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode) && ownedByUs(link)
        && ::stat(name.constData(), &target) == 0 && S_ISCHR(target.st_mode);
}

// A lock file that is absent or cannot be opened counts as not held. When the probe does get the
// shared lock, closing the descriptor gives it up again.
bool lockIsHeld(const QString &lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared probe conflicts only with the publisher's exclusive lock.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

QString PublishFolder::path()
{
    return levels().all.last();
}

bool PublishFolder::isTrusted()
{
    const QStringList all = levels().all;
    return std::all_of(all.cbegin(), all.cend(), isOwnPrivateFolder);
}

bool PublishFolder::make(QString *error)
{
    const Levels chain = levels();
    for (const QString &folder : chain.all) {
        // The runtime folder the system gives is the system's to keep; ours we close.
        const bool tighten = !(chain.givenBySystem && folder == chain.runtime);
        if (!makeLevel(folder, tighten, error))
            return false;
    }
    return true;
}

QString PublishFolder::lockPath(const QString &linkPath)
{
    return linkPath + QStringLiteral(".lock");
}

bool PublishFolder::servesPort(const QString &linkPath)
{
    return isOwnCharacterDeviceLink(linkPath) && lockIsHeld(lockPath(linkPath));
}
