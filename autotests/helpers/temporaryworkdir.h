#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh current working directory for as long as this object lives: the
// program writes its dump files there, so each test sees only its own. The
// earlier directory comes back at the end.
class TemporaryWorkDir
{
public:
    TemporaryWorkDir();
    ~TemporaryWorkDir();
    TemporaryWorkDir(const TemporaryWorkDir &) = delete;
    TemporaryWorkDir &operator=(const TemporaryWorkDir &) = delete;

    // False when the folder could not be made or entered.
    bool isValid() const { return entered; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
    bool entered = false;
};
