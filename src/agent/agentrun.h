#pragma once

#include <QString>

#include <functional>

class ServiceNotifier;

// The process around an agent's polling, the same for an agent of one controller and one
// of many: SIGTERM and SIGINT stop it (SIGHUP reads its configuration again, for an agent
// that has one), the service manager hears that it is ready and that it stops, and the log
// says that it stopped.
class AgentRun
{
public:
    // Before the agent starts, so that a stop asked meanwhile waits for the event loop;
    // SIGHUP too when reloads is true. False when the signals cannot be caught.
    static bool catchSignals(bool reloads);
    // Runs the event loop until a stop signal, with the service told ready (with this
    // status) first and stopping after; reload answers SIGHUP, stop ends the agent.
    // The process's exit code.
    static int serve(ServiceNotifier &service, const QString &status, const std::function<void()> &stop,
                     const std::function<void()> &reload = {});
};
