#pragma once

#include <QString>

#include <cerrno>
#include <cstring>

// What failed and why, as the system said it, for the publisher's and the
// simulator's messages: "<what>: <errno text>". Call it right after the failing call.
inline QString systemError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}
