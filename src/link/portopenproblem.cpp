/*
 * Finds out why a port would not open by testing the possible causes in a fixed order: the path
 * leads to nothing, this process may not read and write it, or another program holds it. The first
 * cause that fits sets both the kind and the operator's text; when none fits, the result is
 * Unknown with the usual text for PortOpenError. The helpers query the user database, the
 * process's groups, the lock files and the device itself, and they exist only on Unix, so
 * elsewhere diagnose always answers Unknown.
 */
#include "link/portopenproblem.h"

#include "link/statussendcommand.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QVector>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

// An id without an entry in the user database is shown as its number, so the message still names
// somebody.
QString userName(uid_t id)
{
    const passwd *entry = ::getpwuid(id);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(id);
}

QString groupName(gid_t id)
{
    const group *entry = ::getgrgid(id);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(id);
}

// The groups this process runs with, fixed when the user logged in.
bool processHasGroup(gid_t id)
{
    // The effective group is compared on its own because getgroups need not include it in its
    // list.
    if (::getegid() == id)
        return true;
    // With size 0 getgroups stores nothing and only returns the number of groups, which sizes the
    // array for the second call.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    QVector<gid_t> groups(count);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && groups.mid(0, got).contains(id);
}

// The groups the system's user database gives this user now.
bool databaseHasGroup(uid_t user, gid_t id)
{
    const passwd *entry = ::getpwuid(user);
    if (!entry)
        return false;
    // Name and primary group are copied out at once: entry points to storage that a later user
    // database call may overwrite.
    const QByteArray name(entry->pw_name);
    const gid_t primary = entry->pw_gid;
    // 64 is a first guess. When it is too small, getgrouplist returns a negative value and leaves
    // the needed number in count, so the second call gets an array of that size.
    int count = 64;
    QVector<gid_t> groups(count);
    if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0)
            return false;
    }
    return groups.mid(0, count).contains(id);
}

// Where Qt's serial port keeps the lock file of a port it opened: the first of its
// lock folders that holds the file, named after the port with "/" made "_".
QString lockFileOf(const QString &path)
{
    // For example, /dev/ttyUSB0 is looked up as LCK..ttyUSB0 and /dev/pts/3 as LCK..pts_3 in each
    // folder.
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
                              QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
    for (const QString &folder : folders) {
        const QString file = folder + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(file))
            return file;
    }
    return QString();
}

bool processRuns(qint64 pid)
{
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means that it exists
    // but belongs to another user. Zero and negative numbers are ruled out first because kill
    // would take them as process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A program that opened the terminal for itself alone makes others' opens fail as busy.
bool heldExclusively(const QString &path)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for a carrier signal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Only EBUSY counts as held; an open that fails for another reason says nothing about another
    // program.
    return errno == EBUSY;
}

#endif

} // namespace

PortOpenProblem PortOpenProblem::diagnose(const QString &systemLocation)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(systemLocation);
    struct stat info {};
    // stat follows links, so a published link whose terminal has gone is reported as missing too.
    if (::stat(path.constData(), &info) != 0)
        return PortOpenProblem(Kind::Missing, QStringLiteral("Порт %1 не найден.").arg(systemLocation));
    // AT_EACCESS tests with the effective user and group, the ones open itself goes by. A failure
    // other than EACCES or EPERM is not a matter of rights and goes on to the lock check.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return permission(systemLocation, info.st_gid, info.st_uid, info.st_mode);
    const PortOpenProblem held = locked(systemLocation);
    if (held.kind() == Kind::Locked)
        return held;
#endif
    return PortOpenProblem(Kind::Unknown, statusText(PortOpenError));
}

PortOpenProblem PortOpenProblem::permission(const QString &path, unsigned groupId, unsigned ownerId, unsigned mode)
{
#ifdef Q_OS_UNIX
    const QString user = userName(::geteuid());
    const QString group = groupName(groupId);
    // Both group bits are required because the port is opened for reading and writing: mode 0660
    // passes, while 0640 leaves only the read bit and fails.
    const bool groupMayUse = (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Group 0 is handled like a port without group access, so the operator is never told to join
    // the superuser's group.
    if (!groupMayUse || groupId == 0) {
        return PortOpenProblem(Kind::Permission,
                               QStringLiteral("Нет прав на порт %1: открыть его может только владелец «%2».\n"
                                              "Попросите администратора дать пользователю «%3» доступ к порту.")
                                   .arg(path, userName(ownerId), user));
    }
    // Membership in the database but not in the process means the user was added after this
    // session began. This must be tested before the last case, which would tell the operator to
    // add a user who is already a member.
    if (databaseHasGroup(::geteuid(), groupId) && !processHasGroup(groupId)) {
        return PortOpenProblem(Kind::Permission,
                               QStringLiteral("Нет прав на порт %1: пользователь «%2» уже входит в группу «%3», "
                                              "но программа запущена до этого.\n"
                                              "Выйдите из системы и войдите заново, затем запустите программу.")
                                   .arg(path, user, group));
    }
    // The arg call with several arguments replaces each occurrence of %2 and %3, so the usermod
    // command names the same group and user as the sentence above it.
    return PortOpenProblem(Kind::Permission,
                           QStringLiteral("Нет прав на порт %1: открывать его могут только члены группы «%2», "
                                          "а пользователь «%3» в неё не входит.\n"
                                          "Добавьте пользователя в группу (sudo usermod -aG %2 %3), "
                                          "затем выйдите из системы и войдите заново.")
                               .arg(path, group, user));
#else
    Q_UNUSED(groupId);
    Q_UNUSED(ownerId);
    Q_UNUSED(mode);
    return PortOpenProblem(Kind::Permission, QStringLiteral("Нет прав на порт %1.").arg(path));
#endif
}

PortOpenProblem PortOpenProblem::locked(const QString &path)
{
#ifdef Q_OS_UNIX
    const QString lockFile = lockFileOf(path);
    qint64 pid = 0;
    QString host;
    QString program;
    // The QLockFile object only reads the file's contents and never takes the lock. A file left by
    // a process that has ended fails processRuns and does not make the port look busy.
    if (!lockFile.isEmpty() && QLockFile(lockFile).getLockInfo(&pid, &host, &program) && processRuns(pid)) {
        const QString holder = program.isEmpty() ? QStringLiteral("процесс %1").arg(pid)
                                                 : QStringLiteral("«%1», процесс %2").arg(program).arg(pid);
        return PortOpenProblem(Kind::Locked, QStringLiteral("Порт %1 занят другой программой (%2).\n"
                                                            "Закройте её или выберите другой порт.")
                                                 .arg(path, holder));
    }
    // Catches a holder that left no usable lock file; its name is not known then, so the text does
    // without it.
    if (heldExclusively(path)) {
        return PortOpenProblem(Kind::Locked, QStringLiteral("Порт %1 занят другой программой.\n"
                                                            "Закройте её или выберите другой порт.")
                                                 .arg(path));
    }
#else
    Q_UNUSED(path);
#endif
    // Unknown tells diagnose that no holder was found.
    return PortOpenProblem(Kind::Unknown, statusText(PortOpenError));
}
