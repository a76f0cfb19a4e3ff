/*
 * Points XDG_RUNTIME_DIR at a temporary folder on construction and restores the earlier state, set
 * or unset, before that folder is removed.
 */
#include "helpers/privateruntime.h"

#include <QFile>
#include <QtGlobal>

PrivateRuntime::PrivateRuntime()
    : previous(qgetenv("XDG_RUNTIME_DIR"))
    , hadPrevious(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    if (dir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
}

PrivateRuntime::~PrivateRuntime()
{
    if (hadPrevious)
        qputenv("XDG_RUNTIME_DIR", previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
