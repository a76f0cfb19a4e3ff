#pragma once

#include "agent/snmp/snmpvalue.h"

#include <vector>

// One object of the MIBs the subagent serves: its MIB name, its number, the plant
// variable its value comes from and the unit the MIB gives it in.
struct SnmpObject
{
    // A scalar is served with .0, a column with each row's index; an identity is a value
    // of other objects (a well-known alarm, a kind of test); a notification is a trap.
    enum class Kind { Scalar, Column, Identity, Notification };

    const char *name;
    const char *oid;
    Kind kind;
    // The PlantVariables name ("battery.voltage", "block.N.voltage" for each block), or
    // empty when the value is the subagent's own (a state, a count, a text).
    const char *variable;
    // The MIB's value is the variable's times this (10 for the MIB's 0.1 V).
    double scale;
    const char *units;
};

// The one table of every number the subagent serves or sends: UPS-MIB (RFC 1628),
// ENTITY-MIB, ENTITY-SENSOR-MIB (RFC 3433) and the agent's own objects. The plant view,
// the traps and docs/snmp.md all take their numbers from here.
class SnmpObjects
{
public:
    static const std::vector<SnmpObject> &all();
    // The object of that MIB name; the program's own names, so an unknown one is a bug.
    static const SnmpObject &named(const char *name);
    static SnmpOid oid(const char *name);
    // A scalar's instance (.0).
    static SnmpOid scalar(const char *name) { return snmpOid(oid(name), {0}); }

    // The subtrees each plant's context registers with the master agent.
    static std::vector<SnmpOid> servedSubtrees();
};
