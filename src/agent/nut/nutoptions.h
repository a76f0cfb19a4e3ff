#pragma once

#include <QString>
#include <QtGlobal>

// Where and how the agent serves its plants to Network UPS Tools' clients.
struct NutOptions
{
    bool enabled = false;
    // Loopback unless an address is given; beyond it only with a certificate for STARTTLS.
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 3493;
    // The ups name of an agent of one controller; empty: the controller's serial.
    QString name;
    // Below this backup time the battery counts as low (LB), as upsmon's shutdown needs it.
    int lowRuntimeSeconds = 300;
    // upsd.users-style file of the users that may log in, set FSD or run instant commands.
    QString usersFile;
    QString certFile;
    QString keyFile;

    bool operator==(const NutOptions &o) const
    {
        return enabled == o.enabled && host == o.host && port == o.port && name == o.name
               && lowRuntimeSeconds == o.lowRuntimeSeconds && usersFile == o.usersFile && certFile == o.certFile
               && keyFile == o.keyFile;
    }
    bool operator!=(const NutOptions &o) const { return !(*this == o); }
};
