#pragma once

#include "agent/plantsnapshot.h"

#include <QString>

#include <functional>

// What a client of a protocol server may ask of a controller.
enum class PlantCommand { StartTest, StopTest };

// One protocol server of the agent (NUT, SNMP, Modbus, Home Assistant discovery): it is
// handed each controller's snapshot whenever something of the plant changes and serves
// it in its own language. The agent owns the plants; a publisher only serves them.
class PlantPublisher
{
public:
    // Asks the agent to send a command to the controller named so; false when there is
    // no such controller or its link is down.
    using CommandHandler = std::function<bool(const QString &name, PlantCommand command)>;

    virtual ~PlantPublisher();

    // The plant's newest snapshot: its first, and one after each change of its values,
    // its link or its data's age (several changes of one poll come as one).
    virtual void publishPlant(const PlantSnapshot &snapshot) = 0;
    // The plant is gone: removed from the configuration, or the agent stops
    // (agentStopping, also when a changed section is polled anew), where an alarm raised
    // must be cleared for the peers.
    virtual void withdrawPlant(const QString &name, bool agentStopping) = 0;

    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

protected:
    bool sendCommand(const QString &name, PlantCommand command) const
    {
        return m_commandHandler && m_commandHandler(name, command);
    }

private:
    CommandHandler m_commandHandler;
};
