/*
 * Takes the agent's command line down one of four ways: help, a check of a configuration file, a
 * fleet from such a file, or a single controller from options. The two that run keep the same
 * order: signals are caught, the servers start, the agent is joined to them and to the service
 * notifier, polling starts, and AgentRun::serve() holds the process until it is told to stop.
 * Polling is stopped before the servers are.
 */
#include "agent/agentcommand.h"

#include "agent/agentconfig.h"
#include "agent/agentconfigcheck.h"
#include "agent/agentoptions.h"
#include "agent/agentrun.h"
#include "agent/agentservers.h"
#include "agent/agentstartup.h"
#include "agent/fleetagent.h"
#include "agent/logpriority.h"
#include "agent/plantagent.h"
#include "agent/servicenotifier.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void logError(const QString &text)
{
    LogPriority::write(LogPriority::Error, "zarionctl agent: " + text.toUtf8());
}

QString linkStatus(bool up, const QString &port)
{
    return up ? QStringLiteral("контроллер на связи, порт %1").arg(port)
              : QStringLiteral("нет связи с контроллером, порт %1").arg(port);
}

// "контроллер", "контроллера" or "контроллеров", as the number asks.
QString controllersWord(int count)
{
    // Russian picks the form by the last digit, except for the teens: 1 and 21 take the first
    // form, 22 the second, while 11, 12 and 25 take the third.
    const int lastTwo = count % 100;
    const int last = count % 10;
    if (last == 1 && lastTwo != 11)
        return QStringLiteral("контроллер");
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return QStringLiteral("контроллера");
    return QStringLiteral("контроллеров");
}

QString fleetStatus(const FleetAgent &fleet)
{
    return QStringLiteral("опрашивается %1 %2, на связи %3")
        .arg(fleet.controllerCount()).arg(controllersWord(fleet.controllerCount())).arg(fleet.linkedCount());
}

// The file given with --config, or empty when the command line has none; *alone is
// false when other options come with it.
QString configPath(const QStringList &arguments, bool *alone)
{
    QString path;
    // Counts the arguments that belong to --config. With "--config a.conf --other" it ends at 2 of
    // 3, so *alone is false.
    int used = 0;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Whatever follows --config is taken as the file, even if it looks like an option.
        if (argument == QLatin1String("--config") && i + 1 < arguments.size()) {
            path = arguments.at(++i);
            used += 2;
        } else if (argument.startsWith(QLatin1String("--config="))) {
            path = argument.mid(int(qstrlen("--config=")));
            used += 1;
        } else if (argument == QLatin1String("--config")) {
            used += 1;
            // A --config with no file after it gives "-", which the caller refuses; an empty path
            // would read as no --config at all.
            path = QStringLiteral("-");
        }
    }
    *alone = used == arguments.size() && used <= 2;
    return path;
}

// A file that can't be read or is refused leaves the servers and the fleet as they were, because
// both are touched only after the whole file has been accepted.
void reloadFleet(FleetAgent *fleet, AgentServers *servers, ServiceNotifier *service, const QString &path)
{
    service->reloading();
    AgentConfig config;
    QString error;
    if (readAgentConfig(path, &config, &error)) {
        LogPriority::write(LogPriority::Info, "zarionctl agent: конфигурация перечитана");
        servers->setModbusUnits(config.modbusUnits());
        fleet->reload(config);
    } else {
        logError(error + QStringLiteral(" — конфигурация не изменена, опрос продолжается по-прежнему"));
    }
    // Sent after a failed reload too: it closes the reloading() above, and the service manager
    // would otherwise go on waiting for the reload to end.
    service->ready(fleetStatus(*fleet));
}

// Many controllers from a configuration file, in one process; SIGHUP reads the file again.
int runFleet(const QString &path)
{
    AgentConfig config;
    QString error;
    // A bad file counts as wrong usage, so it gives 2; the later failures to start give 1.
    if (!readAgentConfig(path, &config, &error)) {
        logError(error);
        return 2;
    }
    if (!AgentRun::catchSignals(true)) {
        logError(QStringLiteral("сигналы остановки не перехвачены"));
        return 1;
    }
    // There is no single link thread to name here; the fleet reports its threads through the
    // signals connected below.
    ServiceNotifier service(nullptr);
    AgentServers servers(config.agent);
    servers.setModbusUnits(config.modbusUnits());
    if (!servers.start(&error)) {
        logError(error);
        return 1;
    }
    // Declared after the notifier and the servers, so it is destroyed before them. The handlers
    // below and addTo() tie it to both.
    FleetAgent fleet(config, QFileInfo(path).completeBaseName());
    servers.addTo(&fleet);
    // Connected before fleet.start(), so that threads begun during the start are reported too.
    QObject::connect(&fleet, &FleetAgent::sigLinkThreadStarted, &service, &ServiceNotifier::addLinkThread);
    QObject::connect(&fleet, &FleetAgent::sigLinkThreadEnding, &service, &ServiceNotifier::removeLinkThread);
    QObject::connect(&fleet, &FleetAgent::sigLinksChanged, &service, [&] { service.status(fleetStatus(fleet)); });
    if (!fleet.start(&error)) {
        logError(error);
        return 1;
    }
    servers.addDiscoveryTo(&fleet);
    return AgentRun::serve(
        service, fleetStatus(fleet), [&] { fleet.stop(); servers.stop(); },
        [&] { reloadFleet(&fleet, &servers, &service, path); });
}

}  // namespace

int runAgentCommand(const QStringList &commandLine)
{
    AgentStartup::shareHeapArenas();
    // Drops the command's own name, leaving only options.
    const QStringList arguments = commandLine.mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(agentHelpText().toUtf8().constData(), stdout);
        return 0;
    }
    bool alone = true;
    // --check reads the file as a start or reload would, and polls nothing.
    QStringList withoutCheck = arguments;
    // Taken out before configPath() counts, since --config must otherwise stand alone: "--config
    // a.conf --check" leaves two arguments, both used.
    const bool check = withoutCheck.removeAll(QStringLiteral("--check")) > 0;
    const QString config = configPath(withoutCheck, &alone);
    if (check && (config.isEmpty() || !alone || config == QLatin1String("-"))) {
        logError(QStringLiteral("--check проверяет файл конфигурации: zarionctl agent --config ФАЙЛ --check."));
        return 2;
    }
    if (check)
        return AgentConfigCheck::run(config);
    if (!config.isEmpty()) {
        if (!alone || config == QLatin1String("-")) {
            logError(QStringLiteral("--config ФАЙЛ задаётся один и без других параметров: всё остальное "
                                    "(брокер, метрики, порты контроллеров) пишется в файле."));
            return 2;
        }
        return runFleet(config);
    }
    AgentOptions options;
    QString error;
    if (!parseAgentOptions(arguments, &options, &error)) {
        logError(error);
        return 2;
    }
    if (!AgentRun::catchSignals(false)) {
        logError(QStringLiteral("сигналы остановки не перехвачены"));
        return 1;
    }

    AgentServers servers(options);
    // Said before the start, as the fleet's unit ids are: the servers know whom they serve before
    // they open.
    servers.serveSolePlant();
    if (!servers.start(&error)) {
        logError(error);
        return 1;
    }
    PlantAgent agent(options);
    servers.addTo(&agent);
    // The link thread is asked for before the agent starts, so it has to exist from construction
    // on.
    ServiceNotifier service(agent.linkThread());
    QObject::connect(&agent, &PlantAgent::sigLinkChanged, &service,
                     [&service, port = options.port](bool up) { service.status(linkStatus(up, port)); });
    if (!agent.start(&error)) {
        logError(error);
        return 1;
    }
    // Polling has begun: the controller may not answer yet, but the service is up.
    return AgentRun::serve(service, linkStatus(agent.linkUp(), options.port), [&] { agent.stop(); servers.stop(); });
}
