#pragma once

#include "agent/plantpublisher.h"
#include "agent/snmp/agentxsubagent.h"
#include "agent/snmp/snmpplant.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

// The agent's plants for network managers over SNMP: each controller in a context of
// its own name, served through the system's snmpd as an AgentX subagent, with a trap
// for every alarm raised and one for its clearing, a trap for each completed test and a
// heartbeat that tells a silent agent from a quiet plant.
class SnmpPublisher : public QObject, public PlantPublisher
{
    Q_OBJECT

public:
    explicit SnmpPublisher(QObject *parent = nullptr);
    ~SnmpPublisher() override;

    // socket: the master's AgentX socket; heartbeatMs: the heartbeat trap's interval.
    bool start(const QString &socket, int heartbeatMs, QString *error);
    // After the agent withdrew its plants: the session with the master ends.
    void stop();

    void publishPlant(const PlantSnapshot &snapshot) override;
    void withdrawPlant(const QString &name, bool agentStopping) override;

private:
    void sendAlarmTrap(const char *trap, const QString &plant, const UpsAlarmRow &row);
    void sendTestTrap(const QString &plant, const SnmpPlant &state);
    void sendHeartbeat();

    AgentxSubagent m_subagent;
    std::map<QString, std::unique_ptr<SnmpPlant>> m_plants;
    QTimer m_heartbeat;
};
