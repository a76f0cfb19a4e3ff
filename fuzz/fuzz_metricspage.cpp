// Arbitrary bytes as the metrics page an agent answers a check with. A page that is read
// holds only named samples, and the plant picked off it, if any, has a live state that a
// check can judge; a refused page names its line.

#include "ctl/agentplant.h"
#include "ctl/plantcheck.h"
#include "documents/metricspage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray page(reinterpret_cast<const char *>(data), int(size));
    QVector<MetricsPage::Sample> samples;
    QString error;
    if (!MetricsPage::parse(page, &samples, &error)) {
        if (!error.startsWith(QStringLiteral("строка ")))
            std::abort();
        return 0;
    }
    for (const MetricsPage::Sample &sample : samples)
        if (sample.name.isEmpty())
            std::abort();
    AgentPlant plant;
    QString why;
    if (!AgentPlant::fromPage(samples, QString(), &plant, &why)) {
        if (why.isEmpty())
            std::abort();
        return 0;
    }
    PlantCheck check(plant.state, PlantCheck::Limits(), plant.verdict);
    check.judgeFloatDrift(plant.drift);
    check.judgeRuntime(plant.backup);
    if (!check.line().startsWith(QStringLiteral("ZARION ")))
        std::abort();
    return 0;
}
