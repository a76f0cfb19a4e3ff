#pragma once

#include "agent/agentoptions.h"

#include <QString>

class MetricsServer;

// What every agent does before it polls, an agent of one controller and one of many
// alike: the configuration's warnings in the log, the folder for spoiled data named
// there, and the metrics server started and its address told.
class AgentStartup
{
public:
    static void prepare(const AgentOptions &options);
    // True when the metrics are off or the server serves; false with the operator's text in *error.
    static bool startMetrics(MetricsServer &server, const AgentOptions &options, QString *error);
};
