#pragma once

#include "agent/plantsnapshot.h"
#include "agent/snmp/snmpvalue.h"
#include "agent/snmp/upsalarmrow.h"

#include <QDateTime>

#include <optional>
#include <vector>

// One controller as its SNMP context shows it: the UPS-MIB, ENTITY-MIB and
// ENTITY-SENSOR-MIB objects built from its newest snapshot, and the alarm table, whose
// rows keep their ids from raise to clear so that every raised alarm gets its own
// cleared trap. Knows nothing of net-snmp.
class SnmpPlant
{
public:
    // What the last snapshot changed for the managers: the traps to send.
    struct Changes
    {
        std::vector<UpsAlarmRow> added;
        std::vector<UpsAlarmRow> removed;
        bool testCompleted = false;
    };

    // Below this backup time the battery counts as low (upsConfigLowBattTime), minutes.
    static constexpr int kLowBatteryMinutes = 5;

    // uptimeTicks: the subagent's sysUpTime now, in 0.01 s; now: the PC's clock (UTC).
    Changes update(const PlantSnapshot &snapshot, qint64 uptimeTicks, const QDateTime &now);
    // The plant is withdrawn: every raised alarm, the table left empty.
    std::vector<UpsAlarmRow> clearAlarms();

    const SnmpValues &values() const { return m_values; }
    // upsTest's scalars for the newest ended test, whatever runs now: what upsTrapTestCompleted tells.
    const SnmpValues &lastTestValues() const { return m_lastTestValues; }
    const std::vector<UpsAlarmRow> &alarms() const { return m_alarms; }
    bool linkUp() const { return m_linkUp; }

private:
    struct Condition
    {
        SnmpOid descr;
        QString text;
    };

    std::vector<Condition> conditionsNow() const;
    std::vector<Condition> currentConditions() const;
    void trackMains(qint64 uptimeTicks);
    Changes applyConditions(const std::vector<Condition> &conditions, qint64 uptimeTicks);
    bool newTestCompleted();

    void build(qint64 uptimeTicks, const QDateTime &now);
    void addIdentity();
    void addBattery(qint64 uptimeTicks);
    void addAlarms();
    void addTest(qint64 uptimeTicks, const QDateTime &now);
    void setLastTest(qint64 uptimeTicks, const QDateTime &now);
    void addEntities(qint64 uptimeTicks);
    void addEntity(quint32 index, const QByteArray &descr, int physicalClass, quint32 containedIn, int relPos,
                   const QByteArray &name, bool replaceable);
    void addSensor(quint32 index, int type, int precision, const QJsonValue &value, const QByteArray &units,
                   qint64 uptimeTicks);
    void set(const char *scalar, const SnmpValue &value);
    // The snapshot's number for the variable, or empty when it has none or the data are not current.
    std::optional<double> currentNumber(const char *variable) const;

    // The snapshot being taken, only while update() runs.
    const PlantSnapshot *m_snapshot = nullptr;
    bool m_linkUp = false;
    SnmpValues m_values;
    SnmpValues m_lastTestValues;
    std::vector<UpsAlarmRow> m_alarms;
    quint32 m_nextAlarmId = 1;
    bool m_mainsFailed = false;
    qint64 m_onBatterySinceTicks = -1;
    qint64 m_lineBads = 0;
    bool m_testSeen = false;
    QDateTime m_lastTestBegin;
};
