#include "agent/agentcommand.h"

#include "agent/agentoptions.h"
#include "agent/logpriority.h"
#include "agent/plantagent.h"
#include "agent/servicenotifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// The only thing safe to do in a signal handler: wake the event loop through a pipe.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool catchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

void logError(const QString &text)
{
    LogPriority::write(LogPriority::Error, "zarionctl agent: " + text.toUtf8());
}

QString linkStatus(bool up, const QString &port)
{
    return up ? QStringLiteral("контроллер на связи, порт %1").arg(port)
              : QStringLiteral("нет связи с контроллером, порт %1").arg(port);
}

}  // namespace

int runAgentCommand(const QStringList &commandLine)
{
    const QStringList arguments = commandLine.mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(agentHelpText().toUtf8().constData(), stdout);
        return 0;
    }
    AgentOptions options;
    QString error;
    if (!parseAgentOptions(arguments, &options, &error)) {
        logError(error);
        return 2;
    }
    if (!catchStopSignals()) {
        logError(QStringLiteral("сигналы остановки не перехвачены"));
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);

    PlantAgent agent(options);
    ServiceNotifier service(agent.linkThread());
    QObject::connect(&agent, &PlantAgent::sigLinkChanged, &service,
                     [&service, port = options.port](bool up) { service.status(linkStatus(up, port)); });
    if (!agent.start(&error)) {
        logError(error);
        return 1;
    }
    // Polling has begun: the controller may not answer yet, but the service is up.
    service.ready(linkStatus(agent.linkUp(), options.port));
    QCoreApplication::exec();
    service.stopping();
    agent.stop();
    LogPriority::write(LogPriority::Info, "zarionctl agent: остановлен");
    return 0;
}
