/*
 * Loads the agent's configuration file into an AgentConfig and works out from it what a single
 * controller runs with. The parsing itself is left to AgentConfigReader; here are the size limit
 * on the file and the rule that a controller's section overrides the [agent] section.
 */
#include "agent/agentconfig.h"

#include "agent/agentconfigreader.h"
#include "documents/localfile.h"

namespace {

// A configuration of a few hundred controllers is some tens of kilobytes.
constexpr qint64 kLargestConfig = 4 * 1024 * 1024;

}  // namespace

AgentOptions AgentConfig::optionsFor(const Controller &controller) const
{
    // Starts as a copy of the [agent] options. An interval of 0, an empty prefix or an absent
    // notify means the section said nothing, and the agent's value stays.
    AgentOptions options = agent;
    options.port = controller.port;
    if (controller.pollIntervalMs > 0)
        options.pollIntervalMs = controller.pollIntervalMs;
    if (!controller.topicPrefix.isEmpty())
        options.topicPrefix = controller.topicPrefix;
    // Replaces the whole set at once, since the reader has already merged the agent's notification
    // keys into it.
    if (controller.notify)
        options.notify = *controller.notify;
    return options;
}

QHash<QString, int> AgentConfig::modbusUnits() const
{
    QHash<QString, int> units;
    for (const Controller &controller : controllers) {
        if (controller.modbusUnit > 0)
            units.insert(controller.name, controller.modbusUnit);
    }
    return units;
}

bool readAgentConfig(const QString &path, AgentConfig *config, QString *error)
{
    QByteArray bytes;
    QString reason;
    if (!LocalFile::read(path, kLargestConfig, &bytes, &reason)) {
        *error = QStringLiteral("Файл настройки «%1» не прочитан: %2").arg(path, reason);
        return false;
    }
    return parseAgentConfig(bytes, path, config, error);
}

bool parseAgentConfig(const QByteArray &text, const QString &fileName, AgentConfig *config, QString *error)
{
    return AgentConfigReader(fileName).read(text, config, error);
}
