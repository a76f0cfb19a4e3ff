#pragma once

#include "agent/agentoptions.h"
#include "agent/modbus/modbusplantserver.h"
#include "agent/nut/nutserver.h"
#include "agent/snmp/snmppublisher.h"

#include <QHash>
#include <QString>

#include <memory>

class FleetAgent;
class HaDiscoveryPublisher;
class PlantAgent;

// The protocol servers an agent serves its plants through (Modbus TCP, NUT, the SNMP
// subagent, Home Assistant's discovery), built from the [agent] options alike for one
// controller and for a fleet. Declared before the agent, so that they outlive its stop.
class AgentServers
{
public:
    explicit AgentServers(const AgentOptions &options);
    ~AgentServers();

    // An agent of one controller: whatever plant it publishes is Modbus unit 1.
    void serveSolePlant();
    // An agent of many: each section's Modbus unit id, at start and after each reload.
    void setModbusUnits(const QHash<QString, int> &unitsByName);
    // Listens for every server the options ask for; false with the operator's text in
    // *error when one cannot serve (the NUT files' warnings go to the log).
    bool start(QString *error);
    // Ends the subagent's session with the master, after the agent has withdrawn its plants.
    void stop();

    // The servers asked for, discovery too, before the agent starts; NUT's commands reach
    // the one controller when they name the plant it publishes.
    void addTo(PlantAgent *agent);
    // The servers asked for, before the fleet starts; the fleet routes their commands.
    void addTo(FleetAgent *fleet);
    // Discovery on the fleet's broker connection, which exists once the fleet has started.
    void addDiscoveryTo(FleetAgent *fleet);

private:
    bool startNut(QString *error);

    AgentOptions m_options;
    ModbusPlantServer m_modbus;
    NutServer m_nut;
    SnmpPublisher m_snmp;
    std::unique_ptr<HaDiscoveryPublisher> m_discovery;
};
