// Arbitrary lists of Home Assistant configs found on the broker under a plant's
// "…/discovery" topic, as a former run (or any client allowed to write there) left them.
// What the agent empties must be configs of that plant's own device only, never a topic
// it still announces, never a wildcard, each once, and every one named in the list.
//
// Input: the serial number (a length byte and that many bytes), then the list.

#include "agent/hadiscoverypublisher.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::size_t serialLength = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
    const QString serial = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(serialLength));
    const std::size_t listAt = size == 0 ? 0 : 1 + serialLength;
    const QByteArray listed(reinterpret_cast<const char *>(data + listAt), int(size - listAt));
    const QString node = QStringLiteral("zarion_") + QString(serial).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString still = QStringLiteral("homeassistant/sensor/%1/battery_voltage/config").arg(node);
    const QStringList topics = HaDiscoveryPublisher::toTakeBack(listed, serial, {still});
    const QSet<QString> lines = [&] {
        const QStringList all = QString::fromUtf8(listed).split(QLatin1Char('\n'));
        return QSet<QString>(all.cbegin(), all.cend());
    }();
    QSet<QString> seen;
    for (const QString &topic : topics) {
        require(topic != still);
        require(!topic.contains(QLatin1Char('#')) && !topic.contains(QLatin1Char('+')) && !topic.contains(QChar(0)));
        require(topic.endsWith(QLatin1String("/config")));
        require(topic.section(QLatin1Char('/'), -3, -3) == node);
        require(lines.contains(topic));
        require(!seen.contains(topic));
        seen.insert(topic);
    }
    return 0;
}
