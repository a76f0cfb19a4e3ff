#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The last archive read completely from one controller, as this PC keeps it: the
// document as the controller sent it, whose it is and when it was read.
struct KeptArchive
{
    bool ok = false;
    QString serial;
    // The port it was read through, so that a command given only the port finds it.
    QString port;
    QDateTime readAt;
    // How long the read took, to tell the operator what another one will cost; -1 unknown.
    qint64 readMs = -1;
    QByteArray document;
    // Why there is none to show (missing, damaged, another controller's).
    QString error;
};
