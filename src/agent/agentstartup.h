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
    // Before any thread starts: the process's heap in few arenas. Each controller's link
    // thread would otherwise hold an arena of its own, mostly free, and an agent of many
    // controllers would pay that in resident memory for each.
    static void shareHeapArenas();
    static void prepare(const AgentOptions &options);
    // True when the metrics are off or the server serves; false with the operator's text in *error.
    static bool startMetrics(MetricsServer &server, const AgentOptions &options, QString *error);
};
