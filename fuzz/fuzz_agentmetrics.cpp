// Arbitrary bytes as a live state document on through the agent's metrics page: the
// state is read, its variables and the backup's set, and the page written must be one a
// scraper reads whole (every sample named, every label closed) whatever the controller's
// texts and numbers hold, and whatever a user's label value says.
//
// Input: one byte of switches (state current, link up, clock frozen, the broker, a backup
// and a last test beyond reason), a label value up to the first line feed, then the document.

#include "agent/agentmetrics.h"
#include "documents/livestatereader.h"
#include "documents/metricspage.h"
#include "documents/plantvariables.h"
#include "documents/backupresult.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The state's page, written out and read back with the check's own reader.
void requireReadable(const QByteArray &page)
{
    QVector<MetricsPage::Sample> samples;
    QString error;
    require(MetricsPage::parse(page, &samples, &error));
    for (const MetricsPage::Sample &sample : samples)
        require(!sample.name.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t switches = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const int feed = rest.indexOf('\n');
    const QString labelValue = QString::fromUtf8(feed < 0 ? QByteArray() : rest.left(feed));
    const LiveState state = readLiveState(feed < 0 ? rest : rest.mid(feed + 1));
    const bool beyondReason = switches & 0x20;

    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("4201"));
    metrics.setExtraLabels({{QStringLiteral("site"), labelValue}});
    metrics.setStateCurrent(switches & 0x01);
    metrics.setLinkUp(switches & 0x02);
    metrics.setClockFrozen(switches & 0x04);
    metrics.setMqttEnabled(switches & 0x08);
    metrics.setMqttConnected(switches & 0x10);
    metrics.setLiveState(state, QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC));
    BackupResult backup;
    backup.available = switches & 0x40;
    backup.seconds = beyondReason ? 1e300 : 9600;
    backup.lowSeconds = beyondReason ? -1e300 : 7800;
    backup.highSeconds = 11100;
    backup.chargePercent = beyondReason ? 1e300 : 78.4;
    backup.loadA = beyondReason ? 1e300 : 12.3;
    metrics.setBackupVariables(PlantVariables::ofBackup(backup));
    if (switches & 0x80)
        metrics.setLastTest(beyondReason ? 1e300 : 93.5, beyondReason ? 1 << 30 : 3);
    metrics.countPoll();
    metrics.countPollError(AgentMetrics::pollErrorKinds().value(switches % AgentMetrics::pollErrorKinds().size()));
    requireReadable(metrics.page());
    return 0;
}
