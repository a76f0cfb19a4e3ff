#include "link/archivereadprogress.h"

namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = 1024 * 1024;
// A pace seen over less than this says little of the line.
constexpr qint64 kLeastPaceSpanMs = 1000;

// One decimal with the decimal comma; what has come is counted down, the whole up, so
// that a read shows its end only when it is through.
QString megabytes(qint64 bytes, bool up)
{
    const qint64 tenths = up ? (bytes * 10 + kMegabyte - 1) / kMegabyte : bytes * 10 / kMegabyte;
    return QStringLiteral("%1,%2").arg(tenths / 10).arg(tenths % 10);
}

} // namespace

void ArchiveReadProgress::note(qint64 received, qint64 total)
{
    if (!clock.isValid()) {
        clock.start();
        firstReceived = received;
    }
    lastReceived = received;
    lastTotal = total;
    lastAtMs = clock.elapsed();
}

void ArchiveReadProgress::end()
{
    clock.invalidate();
    firstReceived = lastReceived = lastTotal = lastAtMs = 0;
}

qint64 ArchiveReadProgress::msLeft() const
{
    const qint64 gained = lastReceived - firstReceived;
    if (!clock.isValid() || lastAtMs < kLeastPaceSpanMs || gained <= 0)
        return -1;
    return (lastTotal - lastReceived) * lastAtMs / gained;
}

QString ArchiveReadProgress::text() const
{
    QString line = QStringLiteral("Чтение архива: ") + sizeText(lastReceived, lastTotal);
    const qint64 left = msLeft();
    if (left >= 0)
        line += QStringLiteral(", осталось ") + timeLeftText(left);
    return line;
}

QString ArchiveReadProgress::sizeText(qint64 received, qint64 total)
{
    if (total >= kMegabyte)
        return QStringLiteral("%1 из %2 МБ").arg(megabytes(received, false), megabytes(total, true));
    return QStringLiteral("%1 из %2 КБ").arg(received / kKilobyte).arg((total + kKilobyte - 1) / kKilobyte);
}

QString ArchiveReadProgress::timeLeftText(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("≈ %1 с").arg(seconds);
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("≈ %1 мин").arg(minutes);
    return QStringLiteral("≈ %1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
