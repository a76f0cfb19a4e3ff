/*
 * Converts object identifiers between dotted text and number vectors, and appends sub-identifiers
 * to them.
 */
#include "agent/snmp/snmpvalue.h"

#include <QList>

SnmpOid snmpOid(const char *dotted)
{
    SnmpOid oid;
    for (const QByteArray &part : QByteArray(dotted).split('.')) {
        bool ok = false;
        const uint sub = part.toUInt(&ok);
        // One bad part, even the empty one in "1..3", voids the whole identifier.
        if (!ok)
            return {};
        oid.push_back(sub);
    }
    return oid;
}

SnmpOid snmpOid(SnmpOid base, std::initializer_list<quint32> more)
{
    base.insert(base.end(), more);
    return base;
}

QByteArray snmpOidText(const SnmpOid &oid)
{
    QByteArray text;
    for (const quint32 sub : oid)
        text += (text.isEmpty() ? "" : ".") + QByteArray::number(sub);
    return text;
}
