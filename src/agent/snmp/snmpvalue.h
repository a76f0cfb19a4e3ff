#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <vector>

// A numeric object identifier, one sub-identifier a number.
using SnmpOid = std::vector<quint32>;

// One value as SNMP carries it: the SMI type and the number, the octets or the
// identifier it holds.
struct SnmpValue
{
    enum class Type { Integer, Gauge, Counter, TimeTicks, OctetString, ObjectId };

    Type type = Type::Integer;
    qint64 number = 0;
    QByteArray octets;
    SnmpOid oid;

    static SnmpValue integer(qint64 value) { return {Type::Integer, value, {}, {}}; }
    static SnmpValue gauge(qint64 value) { return {Type::Gauge, value, {}, {}}; }
    static SnmpValue counter(qint64 value) { return {Type::Counter, value, {}, {}}; }
    static SnmpValue timeTicks(qint64 value) { return {Type::TimeTicks, value, {}, {}}; }
    static SnmpValue text(const QByteArray &value) { return {Type::OctetString, 0, value, {}}; }
    static SnmpValue objectId(const SnmpOid &value) { return {Type::ObjectId, 0, {}, value}; }

    bool operator==(const SnmpValue &o) const
    {
        return type == o.type && number == o.number && octets == o.octets && oid == o.oid;
    }
};

// One plant's objects in the order GETNEXT walks them.
using SnmpValues = std::map<SnmpOid, SnmpValue>;

// "1.3.6.1" as sub-identifiers; an empty identifier for a text that is not one.
SnmpOid snmpOid(const char *dotted);
// The identifier with sub-identifiers appended (a scalar's .0, a row's index).
SnmpOid snmpOid(SnmpOid base, std::initializer_list<quint32> more);
// "1.3.6.1", as the docs and the tools print it.
QByteArray snmpOidText(const SnmpOid &oid);
