/*
 * Formats upload progress and writes it to standard error. show() is called with the bytes sent so
 * far and picks the bar or the plain line by the mode given to the constructor. The clock and the
 * last printed tenth carry over between calls, and finish() closes a bar left without a line end.
 */
#include "ctl/uploadprogress.h"

#include <cstdio>

namespace {

constexpr int kBarWidth = 30;
constexpr qint64 kKilobyte = 1024;

int percentOf(qint64 sent, qint64 total)
{
    // An empty total counts as complete, which also avoids dividing by zero. Division rounds down,
    // so 100 appears only once everything is sent.
    return total > 0 ? int(qBound<qint64>(0, sent * 100 / total, 100)) : 100;
}

QString timeLeft(qint64 left, double bytesPerSecond)
{
    if (bytesPerSecond <= 0.0)
        return QStringLiteral("--:--");
    // Adding 0.5 rounds to the nearest second; 125 seconds read "2:05".
    const qint64 seconds = qint64(double(left) / bytesPerSecond + 0.5);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

UploadProgress::UploadProgress(bool terminal)
    : m_terminal(terminal)
{
}

QString UploadProgress::barText(qint64 sent, qint64 total, double bytesPerSecond)
{
    const int percent = percentOf(sent, total);
    // 50 percent fills 15 of the 30 cells.
    const int filled = percent * kBarWidth / 100;
    return QStringLiteral("[%1%2] %3% %4 КБ/с, осталось %5")
        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
        .arg(percent, 3)
        .arg(bytesPerSecond / kKilobyte, 0, 'f', 1)
        .arg(timeLeft(total - sent, bytesPerSecond));
}

QString UploadProgress::lineText(qint64 sent, qint64 total)
{
    // The total rounds up and the sent part down, except at the end, where both must agree: of
    // 1500 bytes, 1200 show as 1 of 2 KB and 1500 as 2 of 2.
    const qint64 totalKb = (total + kKilobyte - 1) / kKilobyte;
    const qint64 sentKb = sent >= total ? totalKb : sent / kKilobyte;
    return QStringLiteral("Отправлено %1 из %2 КБ (%3%)").arg(sentKb).arg(totalKb).arg(percentOf(sent, total));
}

void UploadProgress::show(qint64 sent, qint64 total)
{
    // Each attempt starts again from 0; the speed is that attempt's.
    if (!m_clock.isValid() || sent == 0)
        m_clock.start();
    if (m_terminal) {
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        writeErr(QLatin1Char('\r') + barText(sent, total, seconds > 0.0 ? double(sent) / seconds : 0.0));
        m_drawn = true;
        return;
    }
    const int tenth = percentOf(sent, total) / 10;
    // 19 percent is still tenth 1 and prints nothing new, 20 percent does. A call with 0 sent
    // prints regardless, so a new attempt is visible in the log.
    if (tenth == m_lastTenth && sent != 0)
        return;
    m_lastTenth = tenth;
    writeErr(lineText(sent, total) + QLatin1Char('\n'));
}

void UploadProgress::finish()
{
    // Only the bar leaves its line open; plain lines never set m_drawn, and a second call writes
    // nothing.
    if (m_drawn)
        writeErr(QStringLiteral("\n"));
    m_drawn = false;
}
