/*
 * Turns plant snapshots into SNMP contexts and traps. Each snapshot updates the SnmpPlant kept
 * under its name, whose values the AgentX subagent serves and whose reported changes go out at
 * once as traps. Withdrawing a plant sends its closing traps first, then drops its context and
 * state. A timer sends plant counts independently of snapshots.
 */
#include "agent/snmp/snmppublisher.h"

#include "agent/snmp/snmpobjects.h"

#include <QDateTime>

SnmpPublisher::SnmpPublisher(QObject *parent) : QObject(parent)
{
    connect(&m_heartbeat, &QTimer::timeout, this, &SnmpPublisher::sendHeartbeat);
}

SnmpPublisher::~SnmpPublisher()
{
    stop();
}

bool SnmpPublisher::start(const QString &socket, int heartbeatMs, QString *error)
{
    if (!m_subagent.start(socket, error))
        return false;
    m_heartbeat.start(heartbeatMs);
    return true;
}

void SnmpPublisher::stop()
{
    m_heartbeat.stop();
    // No cleared traps go out here, so plants must be withdrawn beforehand for managers to see
    // their alarms end.
    m_plants.clear();
    m_subagent.stop();
}

void SnmpPublisher::publishPlant(const PlantSnapshot &snapshot)
{
    std::unique_ptr<SnmpPlant> &plant = m_plants[snapshot.name];
    const bool fresh = !plant;
    if (fresh)
        plant = std::make_unique<SnmpPlant>();
    const SnmpPlant::Changes changes =
        plant->update(snapshot, m_subagent.uptimeTicks(), QDateTime::currentDateTimeUtc());
    // Registered once, after the first update; later updates work on the same SnmpPlant, so the
    // pointer holds while the plant lives.
    if (fresh)
        m_subagent.serve(snapshot.name, &plant->values());
    for (const UpsAlarmRow &row : changes.removed)
        sendAlarmTrap("upsTrapAlarmEntryRemoved", snapshot.name, row);
    for (const UpsAlarmRow &row : changes.added)
        sendAlarmTrap("upsTrapAlarmEntryAdded", snapshot.name, row);
    if (changes.testCompleted)
        sendTestTrap(snapshot.name, *plant);
}

// Whether the plant is removed or the agent stops, every alarm it raised is cleared
// for the managers by its own trap before its context goes.
void SnmpPublisher::withdrawPlant(const QString &name, bool agentStopping)
{
    Q_UNUSED(agentStopping)
    const auto found = m_plants.find(name);
    if (found == m_plants.end())
        return;
    for (const UpsAlarmRow &row : found->second->clearAlarms())
        sendAlarmTrap("upsTrapAlarmEntryRemoved", name, row);
    // The subagent was given a pointer into this plant, so it is told to withdraw before the erase
    // destroys it.
    m_subagent.withdraw(name);
    m_plants.erase(found);
}

void SnmpPublisher::sendAlarmTrap(const char *trap, const QString &plant, const UpsAlarmRow &row)
{
    // The alarm id is the row index: for id 7, upsAlarmDescr and zarionAlarmText both get 7
    // appended.
    m_subagent.sendTrap(SnmpObjects::oid(trap),
                        {{snmpOid(SnmpObjects::oid("upsAlarmDescr"), {row.id}), SnmpValue::objectId(row.descr)},
                         {SnmpObjects::scalar("zarionPlantName"), SnmpValue::text(plant.toUtf8())},
                         {snmpOid(SnmpObjects::oid("zarionAlarmText"), {row.id}), SnmpValue::text(row.text.toUtf8())}});
}

void SnmpPublisher::sendTestTrap(const QString &plant, const SnmpPlant &state)
{
    // The ended test's result, even when the controller already says a new test runs.
    AgentxSubagent::Varbinds varbinds(state.lastTestValues().begin(), state.lastTestValues().end());
    varbinds.emplace_back(SnmpObjects::scalar("zarionPlantName"), SnmpValue::text(plant.toUtf8()));
    m_subagent.sendTrap(SnmpObjects::oid("upsTrapTestCompleted"), varbinds);
}

void SnmpPublisher::sendHeartbeat()
{
    // Three plants with two links up send 3 and 2; with no plants the trap still goes out, with
    // zeros.
    qint64 linked = 0;
    for (const auto &plant : m_plants)
        linked += plant.second->linkUp() ? 1 : 0;
    m_subagent.sendTrap(SnmpObjects::oid("zarionHeartbeat"),
                        {{SnmpObjects::scalar("zarionAgentPlants"), SnmpValue::gauge(qint64(m_plants.size()))},
                         {SnmpObjects::scalar("zarionAgentPlantsLinked"), SnmpValue::gauge(linked)}});
}
