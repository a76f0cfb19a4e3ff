#include "helpers/temporaryworkdir.h"

#include <QDir>
#include <QFile>

TemporaryWorkDir::TemporaryWorkDir()
    : previous(QDir::currentPath())
{
    entered = dir.isValid() && QDir::setCurrent(dir.path());
}

TemporaryWorkDir::~TemporaryWorkDir()
{
    // A test may have made the folder read-only; give it back so it can be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir::setCurrent(previous);
}
