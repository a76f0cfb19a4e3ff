/*
 * Reads secrets through one gate: read and readAll both open the file with openClosed, which
 * checks its permissions before a byte is taken. The checks look at the open handle and not at the
 * path, so the file checked is the file read even if the path is replaced meanwhile.
 */
#include "documents/passwordfile.h"

#include "documents/localfile.h"

#include <QFile>

#include <sys/stat.h>

bool PasswordFile::openClosed(const QString &path, QFile *file, QStringList *warnings, QString *error)
{
    QString reason;
    if (!LocalFile::openRegular(path, file, &reason)) {
        *error = QStringLiteral("Файл пароля «%1» не открыт: %2").arg(path, reason);
        return false;
    }
    struct stat info = {};
    // Mode 644 is refused here; 640 passes, so a group may share the secret; 660 passes too, but
    // gets the warning below.
    if (::fstat(file->handle(), &info) == 0 && (info.st_mode & S_IROTH)) {
        *error = QStringLiteral("Файл пароля «%1» может прочитать любой пользователь: закройте его (chmod 600 или 640).").arg(path);
        return false;
    }
    if (::fstat(file->handle(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)))
        *warnings << QStringLiteral("файл пароля «%1» могут изменить другие пользователи; лучше chmod 600 или 640").arg(path);
    return true;
}

bool PasswordFile::read(const QString &path, QString *password, QStringList *warnings, QString *error)
{
    QFile file;
    if (!openClosed(path, &file, warnings, error))
        return false;
    // A password file ends with a line feed when written by an editor; the line is the password.
    *password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return true;
}

bool PasswordFile::readAll(const QString &path, qint64 limit, QByteArray *text, QStringList *warnings, QString *error)
{
    QFile file;
    if (!openClosed(path, &file, warnings, error))
        return false;
    *text = file.read(limit + 1);
    // One byte more than the limit was asked for, so a longer file shows itself: with a limit of
    // 10, 11 bytes mean refusal and 10 mean that the file fits.
    if (text->size() > limit) {
        *error = QStringLiteral("Файл «%1» длиннее %2 байт.").arg(path).arg(limit);
        return false;
    }
    return true;
}
