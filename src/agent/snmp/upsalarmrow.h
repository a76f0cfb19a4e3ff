#pragma once

#include "agent/snmp/snmpvalue.h"

#include <QString>

// One row of upsAlarmTable: a well-known alarm raised at one moment, under the id it
// keeps until it is cleared.
struct UpsAlarmRow
{
    quint32 id = 0;
    // The well-known alarm (upsAlarmOnBattery, ...).
    SnmpOid descr;
    // What the operator reads in the log and the desktop program, in Russian.
    QString text;
    // sysUpTime when raised, in 0.01 s.
    qint64 raisedTicks = 0;
};
