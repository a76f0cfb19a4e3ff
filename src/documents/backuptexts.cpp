/*
 * Turns a backup estimate into the Russian text people read. backupLineText builds the whole line:
 * a missing estimate yields only its reason, from backupGapText, while an available one gets the
 * time and its band, each through backupDurationText, and then the load or the charge. Nothing
 * here keeps state, so the functions can be called in any order.
 */
#include "documents/backuptexts.h"

#include "documents/controllernumber.h"

#include <cmath>

namespace {

constexpr int kCoarseFromMinutes = 60;
constexpr int kCoarseStepMinutes = 5;

} // namespace

// A time no integer of minutes holds (a capacity or current beyond reason) has no text
// worth reading: a dash, as for any unknown value.
QString backupDurationText(double seconds)
{
    const std::optional<qint32> whole = controllerInteger(std::max(0.0, seconds) / 60.0);
    if (!whole)
        return QStringLiteral("—");
    qint32 minutes = *whole;
    // Rounding to whole minutes comes first, so 59.6 minutes is already 60 here and reads as 1 ч
    // 00 мин. From there 62 goes to 60 and 63 to 65; the result never drops below 60, so the test
    // below still picks the hours form.
    if (minutes >= kCoarseFromMinutes)
        minutes = std::lround(double(minutes) / kCoarseStepMinutes) * kCoarseStepMinutes;
    if (minutes < kCoarseFromMinutes)
        return QStringLiteral("%1 мин").arg(minutes);
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString backupCurrentText(double amperes)
{
    return QString::number(amperes, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" А");
}

QString backupGapText(BackupGap gap)
{
    switch (gap) {
    case BackupGap::None: return QString();
    case BackupGap::NoCompletedTest: return QStringLiteral("в архиве нет теста, завершённого успешно");
    case BackupGap::TestUnusable: return QStringLiteral("у последнего завершённого теста нет ёмкости или тока");
    case BackupGap::NoLoad: return QStringLiteral("ток разряда не измерен");
    case BackupGap::NoKeptArchive: return QStringLiteral("нет сохранённого архива: прочитайте его командой zarionctl archive");
    }
    return QString();
}

QString backupLineText(const BackupResult &result)
{
    if (!result.available)
        return QStringLiteral("Резерв: нет оценки, %1").arg(backupGapText(result.gap));
    QString text = QStringLiteral("Резерв: ≈ %1 (%2 – %3)")
                       .arg(backupDurationText(result.seconds), backupDurationText(result.lowSeconds),
                            backupDurationText(result.highSeconds));
    // The two float bases return here with their load, so the charge below is added only for the
    // remaining ones.
    switch (result.basis) {
    case BackupBasis::LastMainsFailureLoad:
        return text + QStringLiteral(" при нагрузке %1 последней аварии сети").arg(backupCurrentText(result.loadA));
    case BackupBasis::TestCurrent:
        return text + QStringLiteral(" при токе последнего теста %1").arg(backupCurrentText(result.loadA));
    default: break;
    }
    const std::optional<qint32> charge = result.chargePercent ? controllerInteger(*result.chargePercent) : std::nullopt;
    // The last percent sign has no digit after it, so arg() leaves it in the text.
    if (charge)
        text += QStringLiteral(", заряд %1 %").arg(*charge);
    return text;
}
