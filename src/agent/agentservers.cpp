/*
 * Starts the plant servers from one copy of the agent's options and adds those switched on to an
 * agent as publishers. start() goes through Modbus, NUT and SNMP in that order, and the first
 * failure ends it. The agent receives raw pointers to members, so this object must outlive their
 * use. Discovery is built separately because it needs a broker session: addTo() makes it for a
 * single plant, addDiscoveryTo() for a fleet.
 */
#include "agent/agentservers.h"

#include "agent/fleetagent.h"
#include "agent/hadiscoverypublisher.h"
#include "agent/logpriority.h"
#include "agent/plantagent.h"

AgentServers::AgentServers(const AgentOptions &options)
    : m_options(options)
    , m_nut(options.nut)
{
}

// Defaulted here, where HaDiscoveryPublisher is a complete type, because unique_ptr needs that to
// delete it.
AgentServers::~AgentServers() = default;

void AgentServers::serveSolePlant()
{
    m_modbus.serveSolePlant();
}

void AgentServers::setModbusUnits(const QHash<QString, int> &unitsByName)
{
    m_modbus.setUnits(unitsByName);
}

bool AgentServers::start(QString *error)
{
    if (!m_modbus.start(m_options, error))
        return false;
    if (!startNut(error))
        return false;
    // The subagent connects to the master by itself, whenever the master is there.
    return m_options.snmpAgentx.isEmpty() || m_snmp.start(m_options.snmpAgentx, m_options.snmpHeartbeatMs, error);
}

bool AgentServers::startNut(QString *error)
{
    if (!m_options.nut.enabled)
        return true;
    QStringList warnings;
    const bool started = m_nut.start(error, &warnings);
    // Logged before the result is returned, so the warnings show even when the start failed.
    for (const QString &warning : qAsConst(warnings))
        LogPriority::write(LogPriority::Warning, "zarionctl agent: " + warning.toUtf8());
    return started;
}

void AgentServers::stop()
{
    m_snmp.stop();
}

void AgentServers::addTo(PlantAgent *agent)
{
    if (m_options.modbusEnabled)
        agent->addPublisher(&m_modbus);
    if (m_options.nut.enabled) {
        // The name is compared when a command arrives, so a changed published name counts at once;
        // any other name returns false and sends nothing.
        m_nut.setCommandHandler([agent](const QString &name, PlantCommand command) {
            return name == agent->publishedName() && agent->sendCommand(command);
        });
        agent->addPublisher(&m_nut);
    }
    if (!m_options.snmpAgentx.isEmpty())
        agent->addPublisher(&m_snmp);
    if (!m_options.mqttEnabled)
        return;
    // The plant's own session follows its serial number, so discovery follows the session.
    m_discovery = std::make_unique<HaDiscoveryPublisher>(m_options.haDiscoveryPrefix, QString());
    HaDiscoveryPublisher *discovery = m_discovery.get();
    // With discovery as the context object, Qt drops the connection when either end is destroyed,
    // so the captured pointers are not used afterwards.
    QObject::connect(agent, &PlantAgent::sigTopicBase, discovery,
                     [discovery, agent] { discovery->useSession(agent->broker()); });
    agent->addPublisher(discovery);
}

void AgentServers::addTo(FleetAgent *fleet)
{
    if (m_options.modbusEnabled)
        fleet->addPublisher(&m_modbus);
    if (m_options.nut.enabled)
        fleet->addPublisher(&m_nut);
    if (!m_options.snmpAgentx.isEmpty())
        fleet->addPublisher(&m_snmp);
}

void AgentServers::addDiscoveryTo(FleetAgent *fleet)
{
    // With discovery off, the prefix is empty and what an earlier run announced is taken back.
    if (!fleet->mqtt())
        return;
    m_discovery = std::make_unique<HaDiscoveryPublisher>(m_options.haDiscoveryPrefix, fleet->statusTopic());
    m_discovery->useConnection(fleet->mqtt());
    fleet->addPublisher(m_discovery.get());
}
