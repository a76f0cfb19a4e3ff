#pragma once

#include <QString>
#include <QStringList>

class QFile;

// A secret kept in a file of its own (the broker's or the mail server's password): read
// only from a regular file that other users cannot read, so that it never stands on a
// command line or in the environment for all to see.
class PasswordFile
{
public:
    // The file's first line, without its line end. False with the operator's text in
    // *error when the file cannot be opened or anyone may read it; a file others may
    // change is taken, with a warning.
    static bool read(const QString &path, QString *password, QStringList *warnings, QString *error);
    // The whole file (a list of users with their passwords), by the same rules, up to limit bytes.
    static bool readAll(const QString &path, qint64 limit, QByteArray *text, QStringList *warnings, QString *error);

private:
    static bool openClosed(const QString &path, QFile *file, QStringList *warnings, QString *error);
};
