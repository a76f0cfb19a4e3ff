#pragma once

#include "controllerpeer.h"
#include "lineendpoint.h"
#include "lineserver.h"
#include "linethrottle.h"
#include "plantmodel.h"
#include "settingsdocument.h"

#include <memory>

class FaultSet;
class SimClock;
struct SimOptions;

// One simulated plant with its controller and its line: the plant and its archive, the
// settings with its own serial number, the controller's answers and the line they go
// over. A simulator serving many plants holds one for each.
class PlantStation
{
public:
    // The index-th plant of the options (from 0): its serial number and its random seed
    // are the options' plus index, so that each plant is a plant of its own.
    PlantStation(const SimOptions &options, int index, SimClock &clock, FaultSet &faults,
                 std::unique_ptr<LineEndpoint> line);

    PlantModel &plant() { return m_plant; }
    ControllerPeer &peer() { return m_peer; }
    LineThrottle &throttle() { return m_throttle; }
    LineEndpoint &line() { return *m_line; }
    LineServer &server() { return m_server; }
    quint32 serialNumber() const { return m_parameters.serialNumber; }

private:
    static PlantParameters parametersOf(const SimOptions &options, int index);
    static PlantParameters liveOf(const SimOptions &options, const PlantParameters &parameters);

    PlantParameters m_parameters;
    PlantModel m_plant;
    SettingsDocument m_settings;
    ControllerPeer m_peer;
    LineThrottle m_throttle;
    std::unique_ptr<LineEndpoint> m_line;
    LineServer m_server;
};
