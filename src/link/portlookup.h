#pragma once

#include "link/portinfo.h"

#include <QList>
#include <QString>

// Finds the port an operator named outside the connection dialog (on the
// command line): a port name or device path from the list the dialog shows,
// a published simulator's name, a serial device the list does not show, or a
// network address tcp://HOST:PORT.
// Returns a null PortInfo when nothing by that name can be opened.
PortInfo findPort(const QString &wanted, const QList<PortInfo> &listed);
PortInfo findPort(const QString &wanted);
