#include "agent/agentstartup.h"

#include "agent/agentlog.h"
#include "agent/metricsserver.h"
#include "documents/dumpfile.h"

#include <QDir>

#include <malloc.h>

namespace {

// Two arenas: the event loop's thread and the link threads' short exchanges seldom meet.
const int kHeapArenas = 2;

}  // namespace

void AgentStartup::shareHeapArenas()
{
    mallopt(M_ARENA_MAX, kHeapArenas);
}

void AgentStartup::prepare(const AgentOptions &options)
{
    for (const QString &warning : options.warnings)
        AgentLog::line(warning, LogPriority::Warning);
    // The dumps of spoiled data go where the service may write, and the log says where.
    const QString stateDirectory = QDir(options.stateDirectory.isEmpty() ? QDir::currentPath() : options.stateDirectory)
                                       .absolutePath();
    setDumpFolder(stateDirectory);
    AgentLog::line(QStringLiteral("данные с ошибкой сохраняются в каталоге %1").arg(stateDirectory));
}

bool AgentStartup::startMetrics(MetricsServer &server, const AgentOptions &options, QString *error)
{
    if (!options.metricsEnabled)
        return true;
    QString reason;
    if (!server.start(options.metricsHost, options.metricsPort, &reason)) {
        *error = QStringLiteral("Метрики не запущены: %1.").arg(reason);
        return false;
    }
    AgentLog::line(QStringLiteral("метрики на http://%1:%2/metrics").arg(options.metricsHost).arg(server.port()));
    return true;
}
