// Arbitrary bytes as an agent's configuration file. A file that is refused names the
// file first; one that is read holds at least one controller, each with a name of its
// own and a port of its own, and labels that cannot pass for the agent's own.

#include "agent/agentconfig.h"
#include "agent/agentconfigreader.h"

#include <QSet>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kFileName = QStringLiteral("fuzz.conf");

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkAccepted(const AgentConfig &config)
{
    require(!config.controllers.isEmpty());
    require(config.agent.port.isEmpty());
    QSet<QString> names;
    QSet<QString> ports;
    QSet<int> units;
    for (const AgentConfig::Controller &controller : config.controllers) {
        require(!controller.name.isEmpty() && controller.name.size() <= 64);
        require(!controller.port.isEmpty());
        require(!names.contains(controller.name) && !ports.contains(controller.port));
        names.insert(controller.name);
        ports.insert(controller.port);
        require(controller.pollIntervalMs == 0 || (controller.pollIntervalMs >= 300 && controller.pollIntervalMs <= 3600000));
        for (const auto &label : controller.labels)
            require(!label.first.isEmpty() && label.first != QLatin1String("serial")
                    && label.first != QLatin1String("controller") && !label.first.startsWith(QLatin1String("__")));
        require(config.optionsFor(controller).port == controller.port);
        // A Modbus unit id is 1 to 247 and no two controllers share one.
        require(controller.modbusUnit == 0 || (controller.modbusUnit >= 1 && controller.modbusUnit <= 247));
        require(controller.modbusUnit == 0 || !units.contains(controller.modbusUnit));
        units.insert(controller.modbusUnit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    AgentConfig config;
    QString error;
    const bool accepted = parseAgentConfig(text, kFileName, &config, &error);
    if (accepted)
        checkAccepted(config);
    else
        require(error.startsWith(kFileName + QLatin1Char(':')));
    // The check before a reload reads past the faults: it takes what the agent takes,
    // and when it refuses, it names at least the fault the agent names, each with the file.
    AgentConfig checked;
    QStringList faults;
    require(AgentConfigReader(kFileName).check(text, &checked, &faults) == accepted);
    if (accepted)
        checkAccepted(checked);
    else
        require(faults.contains(error));
    for (const QString &fault : faults)
        require(fault.startsWith(kFileName + QLatin1Char(':')));
    return 0;
}
